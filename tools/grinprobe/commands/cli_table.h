// cli_table.h -- the table of grinprobe's commands and their options.
//
// Each option is a row with its own setter, which reads the value into the
// invocation; what only the whole line can tell (one element, not two; a
// ray needs both --from and --dir) is checked by check_whole_line() once
// every option is in.  Each command's entry is in its file, named by its
// descriptor (command.h).  The parse engine and the help (cli_parse.cpp) walk
// this table and know no command.  The help's defaults are those of the
// settings the options fill.
#ifndef GRINPROBE_CLI_TABLE_H
#define GRINPROBE_CLI_TABLE_H

#include <map>
#include <string>
#include <vector>

#include "invocation.h"

namespace grin {

// The state of one parse: the invocation so far and what was given.
struct Parse {
    Invocation inv;
    std::map<std::string, std::string> given; // option name -> its (last) value
};

using Setter = void (*)(Parse &, const std::string &);

struct Option {
    const char *name;  // "--n0"
    const char *value; // what the value looks like, "N0"
    std::string help;  // one line, with the default
    bool repeatable;
    Setter set;
};

struct CommandEntry {
    Command command;
    const char *name;
    const char *summary;  // one line, for the program's help
    const char *synopsis; // its own options, after "grinprobe NAME PLUGIN"
    const char *example;  // a correct call, after the plug-in path
    std::string about;    // what it does, for its help
    std::vector<Option> options;
    // Why the command takes no --n0 or --coef; null when it takes them.
    const char *no_profile;
    // What only its whole line can tell (whole_line.h); null: nothing.
    void (*check_line)(Parse &);
    // Takes a non-finite profile, to show what the plug-in makes of it.
    bool any_profile = false;
};

// Every command, in the order the help lists them.
const std::vector<CommandEntry> &commands();

// The profile, --n0 and --coef: options of every command whose
// no_profile is null.
const std::vector<Option> &profile_options();

// The options every command takes: the output form and the timeout.
const std::vector<Option> &common_options();

const CommandEntry *find_command(Command command);
const CommandEntry *find_command(const std::string &name);

// The command's own option of that name, or one it takes of every
// command's; null if none.
const Option *find_option(const CommandEntry &entry, const std::string &name);

// Whether name is an option of the profile (which not every command takes).
bool is_profile_option(const std::string &name);

// The checks that need the whole line, and the element made whole; throws
// UsageError.
void check_whole_line(Parse &p);

// A plug-in path for the examples in the help.
extern const char *const example_plugin;

// The exit statuses, for the help.
extern const char *const exit_codes;

} // namespace grin

#endif
