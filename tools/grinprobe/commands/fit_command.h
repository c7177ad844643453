// fit_command.h -- the "fit" command: the coefficient block that comes
// closest to measured indices or to a classic law, checked through the
// plug-in itself.
#ifndef GRINPROBE_FIT_COMMAND_H
#define GRINPROBE_FIT_COMMAND_H

#include <cstddef>
#include <ostream>
#include <string>

#include "exit_code.h"
#include "fit.h"
#include "fit_law.h"
#include "format.h"
#include "plugin.h"

namespace grin {

struct FitSettings {
    std::string data_path;      // --data FILE; empty: fit `law`
    Law law = Law::luneburg;    // --law
    double radius = 1;          // --radius R of the law, > 0
    double outside = 1;         // --outside: N of the law, > 0
    double k = 0;               // the block's curvature, non-zero
    HeldTerms held;             // --fix
    std::size_t samples = 1001; // --samples of the law: odd, >= 3
    std::string svg_path;       // empty: no picture
};

// Above this condition the fit is refused: the free terms would carry
// fewer than six meaningful digits.
inline constexpr double fit_condition_limit = 1e10;

// The index of the block's term called `name` (n0, a1 .. a4, as --fix
// names them), or -1 for none.
int fit_term_index(const std::string &name);

// Fits the block, evaluates the plug-in with it at every wanted point and
// prints the block, the residuals and the condition; draws the picture if
// asked.  A bad data file, too few points or points that do not determine
// the free terms give a message on err and ExitCode::usage; a picture that
// cannot be written, ExitCode::failure.  The settings arrive checked.
ExitCode run_fit(const Plugin &plugin, const FitSettings &settings, Format format, std::ostream &out,
                 std::ostream &err);

} // namespace grin

#endif
