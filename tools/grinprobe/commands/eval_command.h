// eval_command.h -- the "eval" command: the index and n grad n at points.
#ifndef GRINPROBE_EVAL_COMMAND_H
#define GRINPROBE_EVAL_COMMAND_H

#include <array>
#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "exit_code.h"
#include "format.h"
#include "plugin.h"
#include "profile.h"

namespace grin {

struct EvalSettings {
    std::vector<std::array<double, 3>> points; // from --point, in order
    std::string points_file;                   // --points FILE; "-" is standard input
};

// eval reads, evaluates and writes this many points at a time.
inline constexpr std::size_t eval_block_points = 4096;

// Reads the points (--point first, then the file's or standard input's CSV
// lines x,y,z; standard input alone when neither option is given) and
// prints what the plug-in gives at each, a block of eval_block_points at a
// time: so any number of points streams through in the memory of a block,
// and the output is written (and flushed) a whole block at a time.
//
// A point that cannot be read, or none at all, gives a message on err and
// ExitCode::usage.  The blocks before the one holding the bad line are out
// by then; none is when it lies within the first block (then, as with no
// points, nothing is written and the plug-in is not called).  JSON is left
// unclosed, so that a program cannot take what is out for the whole.
// in_is_terminal: `in` reads a terminal, where no points would mean waiting
// for lines nobody knows to type.
ExitCode run_eval(const Plugin &plugin, const Profile &profile, const EvalSettings &settings, Format format,
                  std::istream &in, bool in_is_terminal, std::ostream &out, std::ostream &err);

} // namespace grin

#endif
