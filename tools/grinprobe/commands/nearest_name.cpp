// nearest_name.cpp -- the edit distance, written here because none of the
// project's libraries (nlohmann-json, Eigen, zlib) offers one.
#include "nearest_name.h"

#include <algorithm>

namespace grin {

std::size_t edit_distance(const std::string &a, const std::string &b)
{
    // d[i][j]: the distance of a's first i letters from b's first j, kept
    // as three rows, the one before last for the swap.
    const std::size_t m = b.size();
    std::vector<std::size_t> before(m + 1), last(m + 1), row(m + 1);
    for (std::size_t j = 0; j <= m; ++j)
        last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[m];
}

std::string nearest_name(const std::string &typed, const std::vector<std::string> &names)
{
    const std::size_t allowed = std::max<std::size_t>(1, typed.size() / 4);
    std::string best;
    std::size_t best_distance = allowed + 1;
    for (const std::string &name : names) {
        const std::size_t d = edit_distance(typed, name);
        if (d < best_distance) {
            best = name;
            best_distance = d;
        }
    }
    return best;
}

} // namespace grin
