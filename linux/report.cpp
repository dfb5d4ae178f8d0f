/*
 * Prints the listing's rows either as a text table aligned by display width or as a JSON array,
 * or, when no game was found, the places that were searched. Table cells are escaped for the
 * terminal and padded column by column, while the JSON keeps paths through JsonPath and carries
 * the guessed-Wine flag as its own field.
 */
#include "linux/report.h"

#include "linux/json_path.h"
#include "linux/terminal_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace {

// Must match the header's eight names and the eight cells Cells returns.
constexpr std::size_t Columns = 8;

// Every cell that holds outside text is escaped.
std::array<std::string, Columns> Cells(const Row& row)
{
    // An empty prefix path or Wine path shows as "-", so no cell of those columns is blank.
    auto orDash = [](const std::string& text) { return text.empty() ? std::string("-") : Printable(text); };
    std::string wine = orDash(row.prefix.wine);
    if (row.prefix.wineGuessed)
        wine += " (guessed)";
    return { row.game, Printable(row.prefix.label), orDash(row.prefix.path), wine,
             Printable(row.folder), row.registered ? "yes" : "no", Printable(row.patchFolder),
             std::to_string(row.scripts) };
}

} // namespace

void PrintTable(const std::vector<Row>& rows, std::ostream& out)
{
    std::vector<std::array<std::string, Columns>> lines = {
        { "GAME", "FOUND", "PREFIX", "WINE", "FOLDER", "REGISTERED", "PATCH FOLDER", "SCRIPTS" }
    };
    for (const Row& row : rows)
        lines.push_back(Cells(row));
    // Widths cover the header and every row, measured with DisplayWidth rather than byte counts so
    // multibyte or wide characters still line up.
    std::array<std::size_t, Columns> widths{};
    for (const auto& line : lines)
        for (std::size_t i = 0; i < Columns; ++i)
            widths[i] = std::max(widths[i], DisplayWidth(line[i]));
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t i = 0; i < Columns; ++i) {
            text += line[i];
            // Two spaces after each column but the last, with no trailing padding; a width of 4
            // and the cell "XWA" (width 3) gives three spaces.
            if (i + 1 < Columns)
                text += std::string(widths[i] - DisplayWidth(line[i]) + 2, ' ');
        }
        out << text << "\n";
    }
}

void PrintJson(const std::vector<Row>& rows, std::ostream& out)
{
    nlohmann::json array = nlohmann::json::array();
    for (const Row& row : rows) {
        array.push_back({
            { "game", row.game },
            { "source", SourceName(row.prefix.source) },
            { "prefix", JsonPath(row.prefix.path) },
            { "wine", JsonPath(row.prefix.wine) },
            { "wine_guessed", row.prefix.wineGuessed },
            { "folder", JsonPath(row.folder) },
            { "registered", row.registered },
            { "patch_folder", JsonPath(row.patchFolder) },
            { "scripts", row.scripts },
        });
    }
    // Every text is UTF-8 by now: one that is not is a fault here, refused
    // rather than altered.
    out << array.dump(2, ' ', false, nlohmann::json::error_handler_t::strict) << "\n";
}

void PrintNoGames(const Listing& listing, std::ostream& out)
{
    out << "no games found. Looked in:\n";
    for (const std::string& place : listing.looked)
        out << "  " << Printable(place) << "\n";
}
