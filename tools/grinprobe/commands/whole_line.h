// whole_line.h -- each command's checks that need its whole line, once
// every option is in (cli_table.h: CommandEntry::check_line).  Each throws
// UsageError.
#ifndef GRINPROBE_WHOLE_LINE_H
#define GRINPROBE_WHOLE_LINE_H

#include "cli_table.h"

namespace grin {

// One element, not two; a fan or one ray; steps the run can take.
void check_trace_line(Parse &p);
// The colours, the element, the beam, the object and the --table.
void check_focus_line(Parse &p);
// As focus's, and a grid whose rays can fix the 37 Zernike terms.
void check_image_line(Parse &p);
// Data or a law, and a curvature.
void check_fit_line(Parse &p);
// An element and a beam as focus's, an EFL, names that suit the element.
void check_design_line(Parse &p);
// As image's beam, tolerances on parameters the element has, a limit.
void check_tolerance_line(Parse &p);

} // namespace grin

#endif
