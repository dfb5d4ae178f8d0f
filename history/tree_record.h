// A store's "tree" record: which tree the store tracks, for people reading
// the store and for a program that sweeps the store root without knowing
// the trees (the exe's start, finishing the undos cut short). Two lines:
//   keshbat-tree <version>
//   C:\Games\100%25\X-Wing Alliance
// The path's drive ("C:\") as it is, the rest as record text
// (history/tree_path.h), so that a '%', a tab or a line feed in a folder's
// name stays that folder's own; trailing separators dropped. What record
// text cannot name is written "?" ("C:\?" on a drive), which no reader
// takes: the store is found by the hash of the path all the same. The
// reader takes only a path on a drive, which every tree is.
#ifndef KESHBAT_TREE_RECORD_H
#define KESHBAT_TREE_RECORD_H

#include "history/tree_path.h"
#include "text_io/byte_io.h"

#include <cstddef>
#include <string_view>

// The whole record of the tree at `tree` (`length` units). False when the
// writer failed or memory ran out.
bool WriteTreeRecord(const ByteSink& writer, const TreeChar* tree, std::size_t length);

// The tree a record names: its units in `out` (not terminated) and their
// count in `length`. False, with `length` 0, unless `bytes` is a whole
// record of a version the header reader takes, its path on a drive, and
// the path fits `room` units.
bool ReadTreeRecord(std::string_view bytes, TreeChar* out, std::size_t room, std::size_t& length);

#endif
