/*
 * Scans the best classes backwards for a pause where a partial decode can stop.
 */
#include "engine/DecodeCut.h"

namespace offline_asr {

int FindDecodeCut(const std::vector<int>& best, int first_row, bool final)
{
    const int end = first_row + int(best.size());
    if (final)
        return end;
    int blanks = 0;
    bool all_blank = true;
    for (int t = end - 1; t >= first_row; --t) {
        const int a = best[std::size_t(t - first_row)];
        if (a > 0)
            all_blank = false;
        if (a == 0) {
            ++blanks;
            continue;
        }
        // From row 0, classes 7 7 0 0 0 0 stop at t = 1 with 4 blanks and give 3: rows 0 to 2 are
        // decoded.
        if (blanks >= 2)
            return t + blanks / 2;
        blanks = 0;
    }
    return all_blank ? end : first_row;
}

} // namespace offline_asr
