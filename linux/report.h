// `keshbat list` output: a table for people, a JSON array for programs.
#ifndef KESHBAT_LINUX_REPORT_H
#define KESHBAT_LINUX_REPORT_H

#include "linux/listing.h"

#include <ostream>

void PrintTable(const std::vector<Row>& rows, std::ostream& out);
// One object per row with exactly the keys game, source, prefix, wine,
// wine_guessed, folder, registered, patch_folder and scripts. A path that
// is not UTF-8 is {"bytes": base64} in place of its string.
void PrintJson(const std::vector<Row>& rows, std::ostream& out);
// "no games found" and every place looked at.
void PrintNoGames(const Listing& listing, std::ostream& out);

#endif
