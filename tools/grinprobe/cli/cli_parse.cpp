// cli_parse.cpp -- the parse engine, the help and the usage, all driven by
// the command table: options as "--name value" or "--name=value", "--"
// ends them, one plug-in path, each option once unless it repeats.
#include "cli_parse.h"

#include "cli_table.h"
#include "escape.h"
#include "nearest_name.h"
#include "parse.h"

namespace grin {

namespace {

// " (did you mean focus?)" for "foucs"; "" when no command is near.
std::string command_hint(const std::string &typed)
{
    std::vector<std::string> names;
    for (const CommandEntry &c : commands())
        names.push_back(c.name);
    const std::string near = nearest_name(typed, names);
    return near.empty() ? "" : " (did you mean " + near + "?)";
}

// The first line of an option's help.
std::string help_line_of(const Option &o) { return o.help.substr(0, o.help.find('\n')); }

// Whether that line names word as a whole word ("a ball of radius R").
bool help_names(const Option &o, const std::string &word)
{
    const std::string help = help_line_of(o);
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // Moving on by one character after a miss lets a later whole word still match. For "radius" in
    // "a ball of radius R" the neighbours are spaces, so it counts. Digits and hyphens also end a
    // word, since letter accepts ASCII letters alone.
    for (std::size_t at = help.find(word); at != std::string::npos; at = help.find(word, at + 1))
        if ((at == 0 || !letter(help[at - 1])) && (at + word.size() == help.size() || !letter(help[at + word.size()])))
            return true;
    return false;
}

// " (did you mean --ball R?)": the option the command takes that is spelt
// nearest to the one typed, or else the first whose help names its word
// (focus --radius: the ball's radius is --ball R).
std::string option_hint(const CommandEntry &entry, const std::string &typed)
{
    std::vector<const Option *> taken;
    // Own options come before the profile and common ones, and both searches below walk taken in
    // that order. An option stays in when find_option gives back this very object, so the hint
    // does not offer a name that the command refuses or resolves to another entry.
    for (const std::vector<Option> *group : {&entry.options, &profile_options(), &common_options()})
        for (const Option &o : *group)
            if (find_option(entry, o.name) == &o)
                taken.push_back(&o);
    std::vector<std::string> names;
    for (const Option *o : taken)
        names.push_back(o->name);
    const std::string near = nearest_name(typed, names);
    for (const Option *o : taken)
        if (o->name == near)
            return std::string(" (did you mean ") + o->name + " " + o->value + "?)";
    const std::size_t start = typed.find_first_not_of('-');
    const std::string word = start == std::string::npos ? "" : typed.substr(start);
    // Short words would match by accident: "--of" strips to "of", which stands in "a ball of
    // radius R". A name made of dashes alone leaves an empty word and stops here too.
    if (word.size() >= 3)
        for (const Option *o : taken)
            if (help_names(*o, word))
                return std::string(" (did you mean ") + o->name + " " + o->value + ", " + help_line_of(*o) + "?)";
    return "";
}

} // namespace

// The first argument settles help, version or the command; the loop then feeds each option's value
// to its set function, which fills p. Each UsageError carries the command known so far, and
// run_cli uses that to pick the usage it prints.
Invocation parse_command_line(const std::vector<std::string> &args)
{
    Parse p;
    if (args.empty())
        throw UsageError(Command::none, "no command given");
    const std::string &first = args[0];
    if (first == "--help" || first == "-h" || first == "help") {
        p.inv.help = true;
        // The bare word "help" looks at the next argument for a command name; "--help" and "-h" in
        // first place ignore whatever follows.
        if (first == "help" && args.size() > 1) {
            const CommandEntry *entry = find_command(args[1]);
            if (!entry)
                throw UsageError(Command::none, "help: unknown command " + quoted(args[1]) + command_hint(args[1]));
            p.inv.command = entry->command;
        }
        return p.inv;
    }
    if (first == "--version") {
        p.inv.version = true;
        return p.inv;
    }
    const CommandEntry *entry = find_command(first);
    if (!entry) {
        // A lone "-" is not taken for an option and falls through to the unknown-command message.
        if (first.size() > 1 && first[0] == '-')
            throw UsageError(Command::none, "unknown option " + quoted(first) + " (the command comes first)");
        // A path where the command belongs: say what it takes.
        const bool path_like = first.find_first_of("./\\") != std::string::npos;
        throw UsageError(Command::none, "unknown command " + quoted(first) +
                                            (path_like ? " (the command comes first: grinprobe info " + printable(first) + ")"
                                                       : command_hint(first)));
    }
    p.inv.command = entry->command;
    const std::string prefix = std::string(entry->name) + " ";

    bool options_end = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // This returns at once, so arguments after --help go unread and check_whole_line is
        // skipped, while a mistake before it has already been thrown. A --help that follows an
        // option waiting for its value is consumed as that value instead.
        if (!options_end && (arg == "--help" || arg == "-h")) {
            p.inv.help = true;
            return p.inv;
        }
        // After this, an argument that starts with a dash is read as the plug-in path.
        if (!options_end && arg == "--") {
            options_end = true;
            continue;
        }
        if (!options_end && arg.size() > 1 && arg[0] == '-') {
            const std::size_t equals = arg.find('=');
            // With no '=' the position is npos and substr takes the whole argument. The first '='
            // is the one that splits, so "--points=a=b.txt" gives the value "a=b.txt".
            const std::string name = arg.substr(0, equals);
            const Option *option = find_option(*entry, name);
            // Must come before the unknown-option error: no_profile is both the flag and the
            // reason shown, which says more here than a guess at a similar name.
            if (!option && entry->no_profile && is_profile_option(name))
                throw UsageError(entry->command, prefix + name + ": " + entry->no_profile);
            if (!option)
                throw UsageError(entry->command,
                                 entry->name + std::string(": unknown option ") + quoted(name) + option_hint(*entry, name));
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, so "--n0 -2" reads -2 as the
                // value. Advancing i keeps the loop from reading it again as an option or path.
                value = args[++i];
            } else {
                throw UsageError(entry->command, prefix + name + ": needs a value (" + option->value + ")");
            }
            // Tested before given is overwritten, so the message can quote the first value beside
            // the second. For a repeatable option, given holds the latest value.
            if (!option->repeatable && p.given.count(name))
                throw UsageError(entry->command, prefix + name + ": given twice (" + quoted(p.given[name]) + ", then " +
                                                    quoted(value) + ")");
            p.given[name] = value;
            try {
                option->set(p, value);
            } catch (const ParseError &e) {
                // The option's set function reports what is wrong with the value; the command and
                // option names are added here. An exception of another type passes through
                // unchanged.
                throw UsageError(entry->command, prefix + name + ": " + e.what());
            }
            continue;
        }
        if (!p.inv.plugin.empty())
            throw UsageError(entry->command, entry->name + std::string(": unexpected argument ") + quoted(arg) + " (the plug-in is " +
                                                quoted(p.inv.plugin) + ")");
        // An empty plugin string means "no path yet" to the test above, so an empty path has to be
        // refused or a second path would be accepted as the first.
        if (arg.empty())
            throw UsageError(entry->command, entry->name + std::string(": the PLUGIN path is empty"));
        p.inv.plugin = arg;
    }
    // Runs once everything is read, so its checks do not depend on the order of the options. The
    // loop accepts a line without a PLUGIN, so the path can still be empty here.
    check_whole_line(p);
    return p.inv;
}

namespace {

// "  --n0 N0                   the profile's constant term (default 1.6)"
std::string option_lines(const std::vector<Option> &options)
{
    std::string text;
    for (const Option &o : options) {
        std::string left = std::string("  ") + o.name + " " + o.value;
        // Help starts at column 28: "  --n0 N0" is 9 characters and gets 19 spaces. A left part of
        // 28 or more gets one space, and the test keeps the unsigned subtraction from wrapping.
        // Help that spans several lines is copied as it is, so later lines must bring their own
        // indent.
        left.append(left.size() < 28 ? 28 - left.size() : 1, ' ');
        text += left + o.help + "\n";
    }
    return text;
}

// The options a command takes of every command's, in brackets: "[--n0 N0] ...".
std::vector<std::string> bracketed(const CommandEntry &entry)
{
    std::vector<std::string> words;
    if (!entry.no_profile)
        for (const Option &o : profile_options())
            words.push_back(std::string("[") + o.name + " " + o.value + "]");
    for (const Option &o : common_options())
        words.push_back(std::string("[") + o.name + " " + o.value + "]");
    return words;
}

// The commands that take no --n0 or --coef: "info and fit".
std::string without_profile()
{
    std::string names;
    for (const CommandEntry &c : commands())
        if (c.no_profile)
            names += (names.empty() ? "" : " and ") + std::string(c.name);
    return names;
}

// --help is handled in the parse loop before any option lookup, so its line is written by hand.
// Its spacing must follow the column used in option_lines.
const char *const help_line = "  --help                    this help\n";

} // namespace

// A command without a table entry, as when the command itself was not recognised, gets the
// program's usage with the list of commands.
std::string usage_text(Command command)
{
    const CommandEntry *entry = find_command(command);
    if (!entry) {
        std::string names;
        for (const CommandEntry &c : commands())
            names += (names.empty() ? "" : ", ") + std::string(c.name);
        return "usage: grinprobe COMMAND PLUGIN [options]   (COMMAND: " + names + ")\n"
               "  e.g. grinprobe info " + std::string(example_plugin) +
               "\nTry 'grinprobe --help' for more information.\n";
    }
    // The command's own options, then, on a line of their own, those of
    // every command.
    std::string text = std::string("usage: grinprobe ") + entry->name + " PLUGIN" + entry->synopsis +
                       (*entry->synopsis ? "\n      " : "");
    // Each word brings a leading space, so after a synopsis the six-space break becomes seven, the
    // width of "usage: ".
    for (const std::string &word : bracketed(*entry))
        text += " " + word;
    // The example is appended straight after the plug-in name, so a table entry's example must be
    // empty or begin with its own space; the same holds for synopsis after " PLUGIN".
    return text + "\n  e.g. grinprobe " + entry->name + " " + example_plugin + entry->example + "\nTry 'grinprobe " +
           entry->name + " --help' for more information.\n";
}

std::string help_text(Command command)
{
    // Built ahead of the branch because both the program's help and a command's help include it.
    const std::string common = "options of every command:\n" + option_lines(common_options()) + help_line;
    const CommandEntry *entry = find_command(command);
    if (!entry) {
        std::string text =
            "usage: grinprobe COMMAND PLUGIN [options]\n"
            "       grinprobe --version\n\n"
            "Loads a gradient-index (GRIN) material plug-in by path, as a host program\n"
            "does, and probes it.  A plug-in is a shared library exporting the type\n"
            "query tolmumrtype and an evaluator named like the file (x/grin_foo.dll\n"
            "exports grin_foo).  Every evaluation is given the profile: n0 and the\n"
            "coefficients a1,a2,a3,a4,k.\n\ncommands:\n";
        for (const CommandEntry &c : commands()) {
            std::string left = std::string("  ") + c.name;
            // Summaries start at column 13, so "  info" gets 7 spaces. A longer command name still
            // gets one space but breaks the alignment, and the width then has to grow.
            left.append(left.size() < 13 ? 13 - left.size() : 1, ' '); // "  tolerance" and two spaces
            text += left + c.summary + "\n";
        }
        text += "\n" + common + "\nthe profile, for every command but " + without_profile() + ":\n" +
                option_lines(profile_options()) +
                "\nNumbers are read whole (1.5, -2e-3, 0x1.8p+0) and printed so that they\n"
                "read back to the same double.\n\n" +
                std::string(exit_codes) + "\n'grinprobe COMMAND --help' shows the options of one command.\n";
        return text;
    }
    std::string text = std::string("usage: grinprobe ") + entry->name + " PLUGIN" + entry->synopsis + " [options]\n\n" +
                       entry->about + "\n";
    if (!entry->options.empty())
        text += "options:\n" + option_lines(entry->options) + "\n";
    // Left out for the commands that refuse --n0 and --coef, in step with the refusal in
    // parse_command_line and with bracketed.
    if (!entry->no_profile)
        text += "the profile:\n" + option_lines(profile_options()) + "\n";
    text += common + "\nexample:\n  grinprobe " + entry->name + " " + example_plugin + entry->example + "\n\n" +
            exit_codes;
    return text;
}

} // namespace grin
