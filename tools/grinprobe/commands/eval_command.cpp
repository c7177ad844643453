// eval_command.cpp -- eval: the points read a block at a time, the plug-in
// called at each, the block's rows written.
#include "eval_command.h"
#include "error_report.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "command.h"
#include "cli_table.h"
#include "option_values.h"
#include "escape.h"
#include "eval_rows.h"
#include "evaluation.h"
#include "parse.h"

namespace grin {

namespace {

// The points in order: --point's, then --points FILE's or standard input's.
class PointSource {
public:
    // Opens the file; throws ParseError when it cannot, or when a terminal
    // would be read for points nobody knows to type.
    PointSource(const EvalSettings &settings, std::istream &in, bool in_is_terminal) : given_(settings.points)
    {
        const std::string &file = settings.points_file;
        if (file.empty() && given_.empty() && in_is_terminal)
            throw ParseError("no points: give --point x,y,z, --points FILE, or pipe CSV lines x,y,z "
                             "to standard input");
        if (file == "-" || (file.empty() && given_.empty())) {
            rows_ = std::make_unique<CsvNumberRows>(in, "standard input", columns());
        } else if (!file.empty()) {
            errno = 0;
            file_.open(file, std::ios::binary);
            if (!file_)
                throw ParseError("--points: cannot open " + quoted(file) + ": " +
                                 (errno ? std::strerror(errno) : "cannot be read"));
            rows_ = std::make_unique<CsvNumberRows>(file_, file, columns());
        }
    }

    // Up to `most` points into `into`; fewer only at the end.  Throws
    // ParseError naming the line that is not a point.
    std::size_t read(std::array<double, 3> *into, std::size_t most)
    {
        std::size_t count = 0;
        for (; count < most && next_given_ < given_.size(); ++count)
            into[count] = given_[next_given_++];
        while (count < most && rows_ && rows_->next(into[count].data()))
            ++count;
        return count;
    }

private:
    static std::vector<std::string> columns() { return {"x", "y", "z"}; }

    const std::vector<std::array<double, 3>> &given_;
    std::size_t next_given_ = 0;
    std::ifstream file_;
    std::unique_ptr<CsvNumberRows> rows_;
};

} // namespace

ExitCode run_eval(const Plugin &plugin, const Profile &profile, const EvalSettings &settings, Format format,
                  std::istream &in, bool in_is_terminal, std::ostream &out, std::ostream &err)
{
    std::size_t written = 0; // points whose rows are out
    try {
        PointSource source(settings, in, in_is_terminal);
        EvalRows rows(plugin, profile, format);
        std::vector<std::array<double, 3>> block(eval_block_points);
        while (const std::size_t count = source.read(block.data(), block.size())) {
            for (std::size_t i = 0; i < count; ++i)
                rows.add(block[i], evaluate(plugin.evaluator(), profile, block[i]));
            rows.write_block(out);
            // The reader has gone or the disk is full: whoever owns out says so.
            if (!out)
                return ExitCode::failure;
            written += count;
        }
        if (written == 0)
            throw ParseError("no points: give --point x,y,z, --points FILE, or CSV lines x,y,z on standard input");
        rows.finish(out);
    } catch (const ParseError &e) {
        std::string why = e.what();
        if (written > 0)
            why += " (the output holds the rows of the first " + std::to_string(written) + " points only)";
        report_error(err, "eval", why);
        return ExitCode::usage;
    }
    return ExitCode::ok;
}

namespace {

// eval's line: its help and its option rows.
CommandEntry eval_entry()
{
    return {Command::eval, command_name(Command::eval), "the index n and n grad n at given points",
     " [--point x,y,z]... [--points FILE]", " --n0 1.5 --coef 0.01,0,0,0,0.1 --point 3,4,10",
     "Evaluates the plug-in at each point: the index n and the vector n grad n.\n"
     "Points come from --point (repeatable), then from --points FILE; with\n"
     "neither, CSV lines x,y,z are read from standard input.  A point file may\n"
     "start with a header line and holds '#' comments and blank lines.  Any\n"
     "real is passed through, nan and inf included: the plug-in's answer is\n"
     "what is shown.  The points stream through, read, evaluated and written\n"
     "4096 at a time: a line that is not a point stops eval (exit status 2)\n"
     "with the rows of the blocks before its block written, none for a line\n"
     "among the first 4096 points.\n",
     {{"--point", "x,y,z", "a point (repeatable)", true,
       [](Parse &p, const std::string &v) {
           const std::vector<double> xyz = parse_list(v, 3);
           p.inv.eval.points.push_back({xyz[0], xyz[1], xyz[2]});
       }},
      {"--points", "FILE", "CSV lines x,y,z; '-' is standard input", false,
       [](Parse &p, const std::string &v) { p.inv.eval.points_file = input_file_name(v); }}},
     nullptr, nullptr, true};
}

} // namespace

extern const CommandDescriptor eval_descriptor = {
    Command::eval, "eval",
    [](const Plugin &plugin, const Invocation &inv, const RunStreams &s) {
        return run_eval(plugin, inv.profile, inv.eval, inv.format, s.in, s.in_is_terminal, s.out, s.err);
    },
    nullptr,
    [](const Invocation &inv) {
        std::vector<InputFile> files;
        if (!inv.eval.points_file.empty() && inv.eval.points_file != "-")
            files.push_back({inv.eval.points_file, "the points this run reads (--points)", false});
        return files;
    },
    // With no points given, eval reads them from standard input.
    [](const Invocation &inv) {
        return inv.eval.points_file == "-" || (inv.eval.points_file.empty() && inv.eval.points.empty());
    },
    Isolation::one_worker, nullptr, eval_entry};

} // namespace grin
