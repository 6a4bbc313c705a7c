#pragma once

#include <vector>

namespace offline_asr {

// Where a partial decode of rows first_row .. first_row + best.size() - 1
// may stop: after the last speech row that at least two blank rows follow,
// half-way into those blanks. best holds each row's most probable class
// (0 the blank, -1 none). All blank: everything may be decoded; no such
// place: nothing yet (first_row). A final pass takes every row.
int FindDecodeCut(const std::vector<int>& best, int first_row, bool final);

} // namespace offline_asr
