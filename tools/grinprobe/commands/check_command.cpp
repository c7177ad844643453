// check_command.cpp -- check's descriptor: each check in a worker of its
// own (isolate.h), a file to compare with read before any of them.
#include "error_report.h"
#include "command.h"
#include "cli_table.h"
#include "option_groups.h"

#include "check.h"
#include "parse.h"

namespace grin {

namespace {

// check's line: its help and its option rows.
CommandEntry check_entry()
{
    // The values are matched to CommandEntry's members by position, so their order matters. The
    // defaults quoted in the option rows are read from a value-initialised CheckSettings and
    // follow any change there; the example line and the long help are plain text and have to be
    // edited by hand.
    return {Command::check, command_name(Command::check), "the checks a plug-in author wants; exit 1 if one fails",
     " [--box x0,y0,z0,x1,y1,z1] [--points N] [--seed S] [--against OTHER]",
     " --box -1,-1,-1,1,1,1 --points 1000",
     "Runs every check over random points, uniform in the box and the same\n"
     "for the same seed on every platform:\n"
     "  gradient    n grad n against 1/2 grad n^2 by central differences, with\n"
     "              a step of 2^-18 to 2^-17 of the point's scale: the larger of\n"
     "              the box's longest side and the point's distance from the\n"
     "              profile's centre (0, 0, 1/k) or the origin, whichever is\n"
     "              nearer; relative error at most 1e-6; shows the worst point,\n"
     "              which eval --point takes as it is printed\n"
     "  index       n finite, positive and normal at every point (below 1: a note)\n"
     "  repeat      identical bits when a point is evaluated again\n"
     "  reserved    the first argument ignored: null, junk, a no-access page\n"
     "  type-query  exactly four bytes written, \"GRN\" and a zero\n"
     "  outputs     exactly four reals written (guards around n and n grad n),\n"
     "              inputs left as they were\n"
     "  threads     identical bits from many threads at once\n"
     "  fp-env      the floating-point control state (rounding, flush-to-zero,\n"
     "              denormals-are-zero, exception masks; the x87 control word on\n"
     "              32-bit x86) as found after each call; names the bit changed\n"
     "  calling     (32-bit Windows) both functions cdecl: the stack pointer\n"
     "              where a cdecl caller expects it after a call; names __stdcall\n"
     "  against     with --against: the same points and profile through OTHER,\n"
     "              another plug-in, or the CSV (.csv) that eval --format csv\n"
     "              wrote, at its points; fails on any difference in the bits\n"
     "\n"
     "The plug-in is loaded in a worker process, never in this one: a crash\n"
     "(named by its signal or Windows exception), an exit the plug-in makes,\n"
     "or a call that does not return within --timeout fails the check it happened\n"
     "in, with the point, and every other check still runs and reports.\n",
     {{"--box", "x0,y0,z0,x1,y1,z1", "lower and upper corner (default " + shown(CheckSettings{}.box.data(), CheckSettings{}.box.size()) + ")", false,
       [](Parse &p, const std::string &v) {
           // The loop and the copy below rely on exactly six values: 0 to 2 are the lower corner,
           // 3 to 5 the upper, so box[i] and box[i + 3] bound the same axis.
           const std::vector<double> box = finite_list(v, 6);
           // A side of no width is refused as well as an inverted one: 0,0,0,1,0,1 passes x (0 <
           // 1) and then throws at y, with "found 0 and 0". The index i picks the axis letter out
           // of "xyz" for the message.
           for (int i = 0; i < 3; ++i)
               if (!(box[i] < box[i + 3]))
                   throw ParseError(std::string("the lower corner must lie below the upper one in ") +
                                    "xyz"[i] + ", found " + format_double(box[i]) + " and " +
                                    format_double(box[i + 3]));
           // Reached only when all three axes have passed, so a refused box leaves the
           // invocation's box as it was.
           std::copy(box.begin(), box.end(), p.inv.check.box.begin());
       }},
      {"--points", "N", "how many random points" + by_default(double(CheckSettings{}.points)), false,
       [](Parse &p, const std::string &v) {
           // At least one point is asked for, so the checks have something to run on, and the
           // upper bound of a million keeps the cast to size_t from losing anything.
           p.inv.check.points = static_cast<std::size_t>(parse_count(v, 1, 1000000));
       }},
      {"--seed", "S", "seed of the point generator" + by_default(double(CheckSettings{}.seed)), false,
       [](Parse &p, const std::string &v) { p.inv.check.seed = parse_count(v, 0, UINT64_MAX); }},
      {"--against", "OTHER", "compare every result with a plug-in or a CSV of eval's", false,
       [](Parse &p, const std::string &v) { p.inv.check.against = file_name(v); }}},
     nullptr, nullptr};
}

} // namespace

// A const object at namespace scope has internal linkage in C++ unless declared extern, and the
// table of descriptors in another source file has to reach this one. The values go by position, so
// each nullptr holds the place of a member that check leaves unset. check_entry is handed over as
// a function, not called here: commands() calls it on first use, so the help text is not built
// during static initialisation.
extern const CommandDescriptor check_descriptor = {
    Command::check, "check",
    nullptr, // the worker runs the checks one by one
    nullptr,
    // --against: another plug-in, loaded, or the CSV eval wrote.
    [](const Invocation &inv) {
        // Empty without --against. Otherwise it holds one entry, whose last value tells the two
        // kinds of file apart: true for a plug-in that will be loaded, false for a CSV that is
        // only read.
        std::vector<InputFile> files;
        if (!inv.check.against.empty())
            files.push_back({inv.check.against, "what this run compares with (--against)", !is_csv_path(inv.check.against)});
        return files;
    },
    nullptr,
    Isolation::worker_per_check,
    // A file to compare with is read here first, so that a bad one is an
    // input error before any plug-in is loaded.
    [](const Invocation &inv, std::ostream &err) {
        // A plug-in given to --against passes straight through: it is not opened at this stage,
        // since loading it belongs in a worker.
        if (inv.check.against.empty() || !is_csv_path(inv.check.against))
            return ExitCode::ok;
        // What is read is thrown away; the call is made only for the ParseError it raises on a bad
        // file. Any other exception type is not caught here and goes on to the caller.
        try {
            read_reference_csv(inv.check.against);
        } catch (const ParseError &e) {
            // The message names the option, so that the user looks at the file compared with and
            // not at the plug-in under test. The result is the usage status, which keeps a bad
            // input distinct from a check that failed.
            report_error(err, "check --against", e.what());
            return ExitCode::usage;
        }
        return ExitCode::ok;
    },
    check_entry};

} // namespace grin
