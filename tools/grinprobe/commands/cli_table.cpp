// cli_table.cpp -- the options every command takes, and the table of the
// commands' entries, each defined in its command's file (its descriptor's
// entry: help, option rows and whole-line check).
#include "cli_table.h"
#include "command.h"
#include "whole_line.h"

#include <algorithm>

#include "option_groups.h"
#include "option_values.h"
#include "parse.h"

namespace grin {

#if defined(_WIN32)
const char *const example_plugin = "tolm_udg_sph.dll";
#else
const char *const example_plugin = "./tolm_udg_sph.so";
#endif

// ---- the options ----------------------------------------------------------------

// Only a command with any_profile (eval) shows what the plug-in makes of a
// non-finite profile; the others need a finite one.
const std::vector<Option> &profile_options()
{
    // Built once, on the first call, and kept until the program ends, so pointers to its elements
    // that find_option returns stay valid.
    static const std::vector<Option> options = {
        {"--n0", "N0", "the profile's constant term" + by_default(sample_profile.n0), false,
         [](Parse &p, const std::string &v) {
             // The command must be set in p.inv before this option is parsed, and must have an
             // entry: the pointer from find_command is used without a null test.
             p.inv.profile.n0 = find_command(p.inv.command)->any_profile ? parse_number(v) : finite_number(v);
         }},
        {"--coef", "a1,a2,a3,a4,k",
         "its five coefficients (default " + shown(sample_profile.coef.data(), sample_profile.coef.size()) + ")",
         false,
         [](Parse &p, const std::string &v) {
             // Five values in the order a1, a2, a3, a4, k, so k ends up in coef[4]. The copy
             // relies on that count.
             const std::vector<double> coef =
                 find_command(p.inv.command)->any_profile ? parse_list(v, 5) : finite_list(v, 5);
             std::copy(coef.begin(), coef.end(), p.inv.profile.coef.begin());
         }},
    };
    return options;
}

const std::vector<Option> &common_options()
{
    static const std::vector<Option> options = {
        {"--format", "text|csv|json", "text for people (default), csv or json for programs", false,
         [](Parse &p, const std::string &v) { p.inv.format = format_named(v); }},
        {"--timeout", "SECONDS",
         "stop a plug-in call that has not returned this long (default " + shown(Invocation{}.timeout) +
             "; 0: no limit)",
         false,
         [](Parse &p, const std::string &v) {
             const double seconds = finite_number(v);
             // Zero is let through because it means no limit; -1 throws, and the timeout already
             // held is then left alone.
             if (!(seconds >= 0))
                 throw ParseError("expected a number of seconds, 0 or more, found " + quoted(v));
             p.inv.timeout = seconds;
         }},
    };
    return options;
}


// Each command's entry, from its descriptor (command_table.cpp).
const std::vector<CommandEntry> &commands()
{
    // The lambda runs once, on first use, and calls each descriptor's entry function in the order
    // descriptors() gives. The vector does not change afterwards, so find_command can return
    // pointers into it.
    static const std::vector<CommandEntry> table = [] {
        std::vector<CommandEntry> entries;
        for (const CommandDescriptor *d : descriptors())
            entries.push_back(d->entry());
        return entries;
    }();
    return table;
}

const CommandEntry *find_command(Command command)
{
    // A linear search over a short table. A command whose descriptor is not listed in
    // descriptors() gives null.
    for (const CommandEntry &c : commands())
        if (c.command == command)
            return &c;
    return nullptr;
}

const CommandEntry *find_command(const std::string &name)
{
    // The whole name must match; a shortened one finds nothing and gives null.
    for (const CommandEntry &c : commands())
        if (name == c.name)
            return &c;
    return nullptr;
}

namespace {

// The result points into the vector passed in, so that vector must outlive it. A temporary one
// would leave the pointer dangling.
const Option *find_in(const std::vector<Option> &options, const std::string &name)
{
    for (const Option &o : options)
        if (name == o.name)
            return &o;
    return nullptr;
}

} // namespace

const Option *find_option(const CommandEntry &entry, const std::string &name)
{
    // The command's own rows come first, so an option defined there hides a profile or common
    // option of the same name.
    if (const Option *own = find_in(entry.options, name))
        return own;
    // For a command that takes no profile, --n0 and --coef end the search with null here, as if
    // unknown. is_profile_option still returns true for them, which lets a caller tell this case
    // from a misspelt option.
    if (const Option *profile = find_in(profile_options(), name))
        return entry.no_profile ? nullptr : profile;
    return find_in(common_options(), name);
}

// Looks at the name alone, whatever the command, so true does not mean that the command accepts
// the option.
bool is_profile_option(const std::string &name) { return find_in(profile_options(), name) != nullptr; }

const char *const exit_codes =
    "exit status:\n"
    "  0  done; every check passed\n"
    "  1  a check failed, or a run-time failure (writing the output; the plug-in\n"
    "     crashed, ended the process or did not return within --timeout)\n"
    "  2  usage or input error: a bad argument, an unreadable input, a refused plug-in\n";


} // namespace grin
