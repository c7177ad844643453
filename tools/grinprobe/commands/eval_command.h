// eval_command.h -- the "eval" command: the index and n grad n at points.
#ifndef GRINPROBE_EVAL_COMMAND_H
#define GRINPROBE_EVAL_COMMAND_H

#include <array>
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

// The index and n grad n at each point, in the given order.
void print_evaluations(const Plugin &plugin, const Profile &profile,
                       const std::vector<std::array<double, 3>> &points, Format format,
                       std::ostream &out);

// Reads the points (--point first, then the file's or standard input's CSV
// lines x,y,z; standard input alone when neither option is given) and
// prints what the plug-in gives at each.  A point that cannot be read, or
// none at all, gives a message on err and ExitCode::usage.
// in_is_terminal: `in` reads a terminal, where no points would mean waiting
// for lines nobody knows to type.
ExitCode run_eval(const Plugin &plugin, const Profile &profile, const EvalSettings &settings, Format format,
                  std::istream &in, bool in_is_terminal, std::ostream &out, std::ostream &err);

} // namespace grin

#endif
