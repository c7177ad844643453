// command.h -- one command as the worker and the command line see it: its
// name, its run function, the picture and the input files its settings
// name, and what its worker needs.  Each command's file defines its
// descriptor; the table (command_table.cpp) lists them, and nothing else
// switches on the command.
#ifndef GRINPROBE_COMMAND_H
#define GRINPROBE_COMMAND_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cli_table.h"
#include "exit_code.h"
#include "invocation.h"
#include "plugin.h"

namespace grin {

// The streams a run has: eval reads points from `in`, where a terminal
// (in_is_terminal) would wait for lines nobody knows to type.
struct RunStreams {
    std::istream &in;
    bool in_is_terminal;
    std::ostream &out;
    std::ostream &err;
};

// A file the run reads, with what it is to the run ("the data this run
// fits (--data)"); loaded: a plug-in the run loads, refused before any
// worker when it is no regular file.
struct InputFile {
    std::string path;
    std::string what;
    bool loaded;
};

// How the command's worker runs: the whole command in one, or (check) each
// check in one, a new one after each that crashed, ended or hung.
enum class Isolation { one_worker, worker_per_check };

struct CommandDescriptor {
    Command command;
    const char *name; // on the command line: "info", "eval", ...
    // The run on the plug-in loaded in this process; null for check, whose
    // checks the worker runs one by one.
    ExitCode (*run)(const Plugin &, const Invocation &, const RunStreams &);
    // The picture's path (--svg; "" for none); null: the command draws none.
    const std::string &(*picture)(const Invocation &);
    // The files the run reads besides the plug-in; null: none.
    std::vector<InputFile> (*inputs)(const Invocation &);
    // Whether the worker must be given our standard input; null: never.
    bool (*reads_standard_input)(const Invocation &);
    Isolation isolation;
    // What the parent checks before any worker starts (usage on a bad
    // input, after a message on err); null: nothing.
    ExitCode (*before_workers)(const Invocation &, std::ostream &err);
    // Its line: the help, the option rows and the whole-line check
    // (cli_table.h).
    CommandEntry (*entry)();
};

// Every command's descriptor, in the order the help lists them.
const std::vector<const CommandDescriptor *> &descriptors();

// The command's descriptor; for Command::none, one that names and runs
// nothing.
const CommandDescriptor &describe(Command command);

// The picture's path of the command line; "" for none.
const std::string &picture_path(const Invocation &inv);

// The files the run reads: the plug-in, then the command's own.
std::vector<InputFile> input_files(const Invocation &inv);

} // namespace grin

#endif
