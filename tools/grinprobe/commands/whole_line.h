// whole_line.h -- the parts of the whole-line checks several commands
// share, once every option is in (cli_table.h: CommandEntry::check_line;
// each command's own check is in its file).  Each throws UsageError.
#ifndef GRINPROBE_WHOLE_LINE_H
#define GRINPROBE_WHOLE_LINE_H

#include <string>

#include "cli_table.h"
#include "element.h"
#include "focus.h"
#include "trace.h"
#include "usage_error.h"

namespace grin {

// The option of `command` that gives the quantity; "" for none.
const char *option_of(Invalid::Quantity quantity, Command command);

// "trace --fan: ...", or "trace: ..." when no option gave the value.
UsageError refusal(Command command, const std::string &option, const std::string &reason);

// The element of --ball or --lens (a ball about the profile's centre by
// default), made whole and checked.
void make_element(Parse &p, Element &element);

// A beam focus can trace through the element: its rays' settings, then the
// beam's own.
void check_beam(Command command, const FocusOptions &options, const Element &element);

// A --table is written as CSV: the format it implies, or a refusal of
// another one given.
void check_table(Parse &p);

} // namespace grin

#endif
