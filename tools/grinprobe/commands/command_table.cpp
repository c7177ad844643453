// command_table.cpp -- the table of the commands' descriptors, each
// defined in its command's file.
#include "command.h"

namespace grin {

// Each defined in its command's file (trace_command.cpp: trace_descriptor).
extern const CommandDescriptor info_descriptor;
// A const at namespace scope is private to its file unless declared extern, so these declarations
// and the extern on each definition are both needed for the table to link.
extern const CommandDescriptor eval_descriptor;
extern const CommandDescriptor check_descriptor;
extern const CommandDescriptor trace_descriptor;
extern const CommandDescriptor focus_descriptor;
extern const CommandDescriptor image_descriptor;
extern const CommandDescriptor bench_descriptor;
extern const CommandDescriptor fit_descriptor;
extern const CommandDescriptor tolerance_descriptor;
extern const CommandDescriptor design_descriptor;

namespace {

// What describe() falls back on. Its name is an empty string, not null, but its function pointers
// are all null, entry included, so a caller must test them before a call.
const CommandDescriptor none_descriptor = {Command::none, "", nullptr, nullptr, nullptr, nullptr,
                                           Isolation::one_worker, nullptr, nullptr};

} // namespace

const std::vector<const CommandDescriptor *> &descriptors()
{
    // Built on the first call and holding only addresses, so it can be asked for before the
    // descriptors in the other files have been initialised. A new command needs its extern line
    // above and its place here.
    static const std::vector<const CommandDescriptor *> table = {
        &info_descriptor,  &eval_descriptor, &check_descriptor,     &trace_descriptor,  &focus_descriptor,
        &image_descriptor, &bench_descriptor, &fit_descriptor, &tolerance_descriptor, &design_descriptor,
    };
    return table;
}

const CommandDescriptor &describe(Command command)
{
    // The first descriptor with a matching command wins, so each command value should stand in the
    // table once.
    for (const CommandDescriptor *d : descriptors())
        if (d->command == command)
            return *d;
    return none_descriptor;
}

const char *command_name(Command command) { return describe(command).name; }

const std::string &picture_path(const Invocation &inv)
{
    // Static because a reference to it is returned. With a picture function the reference may
    // point into inv, which then has to outlive its use.
    static const std::string none;
    const CommandDescriptor &d = describe(inv.command);
    return d.picture ? d.picture(inv) : none;
}

std::vector<InputFile> input_files(const Invocation &inv)
{
    // The plug-in is put first and marked as loaded; what the command adds follows in its own
    // order.
    std::vector<InputFile> files = {{inv.plugin, "the plug-in this run loads", true}};
    const CommandDescriptor &d = describe(inv.command);
    if (d.inputs)
        for (InputFile &file : d.inputs(inv))
            files.push_back(std::move(file));
    return files;
}

} // namespace grin
