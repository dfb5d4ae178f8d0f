#include "linux/report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace {

constexpr std::size_t Columns = 8;

std::array<std::string, Columns> Cells(const Row& row)
{
    auto orDash = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    return { row.game, row.prefix.label, orDash(row.prefix.path), orDash(row.prefix.wine),
             row.folder, row.registered ? "yes" : "no", row.patchFolder, std::to_string(row.scripts) };
}

} // namespace

void PrintTable(const std::vector<Row>& rows, std::ostream& out)
{
    std::vector<std::array<std::string, Columns>> lines = {
        { "GAME", "FOUND", "PREFIX", "WINE", "FOLDER", "REGISTERED", "PATCH FOLDER", "SCRIPTS" }
    };
    for (const Row& row : rows)
        lines.push_back(Cells(row));
    std::array<std::size_t, Columns> widths{};
    for (const auto& line : lines)
        for (std::size_t i = 0; i < Columns; ++i)
            widths[i] = std::max(widths[i], line[i].size());
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t i = 0; i < Columns; ++i) {
            text += line[i];
            if (i + 1 < Columns)
                text += std::string(widths[i] - line[i].size() + 2, ' ');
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
            { "prefix", row.prefix.path },
            { "wine", row.prefix.wine },
            { "folder", row.folder },
            { "registered", row.registered },
            { "patch_folder", row.patchFolder },
            { "scripts", row.scripts },
        });
    }
    // Names that are not UTF-8 are replaced rather than refused.
    out << array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void PrintNoGames(const Listing& listing, std::ostream& out)
{
    out << "no games found. Looked in:\n";
    for (const std::string& place : listing.looked)
        out << "  " << place << "\n";
}
