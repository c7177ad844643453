// nearest_name.h -- "did you mean": the known name nearest to a mistyped
// one, as git suggests a command.
#ifndef GRINPROBE_CLI_NEAREST_NAME_H
#define GRINPROBE_CLI_NEAREST_NAME_H

#include <cstddef>
#include <string>
#include <vector>

namespace grin {

// The edit distance of a and b, counting an insertion, a deletion, a
// substitution and a swap of two neighbours ("foucs" for "focus") as one
// edit each (the optimal string alignment distance).
std::size_t edit_distance(const std::string &a, const std::string &b);

// The first of the names nearest to typed, if it is a likely typo: at most
// one edit in four letters, and at least one; "" if none is that near.
std::string nearest_name(const std::string &typed, const std::vector<std::string> &names);

} // namespace grin

#endif
