// What a command line turns into: the settings each command receives.  The
// process tests see only what a command prints; these see that every value
// lands in the field it names.
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli_parse.h"
#include "cli_table.h"
#include "command.h"
#include "nearest_name.h"

namespace {

using grin::Command;
using grin::Element;
using grin::Invocation;

Invocation parse(const std::vector<std::string> &args) { return grin::parse_command_line(args); }

TEST(CommandLine, CommonOptionsInEitherSpelling)
{
    const Invocation inv = parse({"eval", "--n0=1.25", "p.so", "--coef", "1,2,3,4,0.5", "--format=json"});
    EXPECT_EQ(Command::eval, inv.command);
    EXPECT_EQ("p.so", inv.plugin);
    EXPECT_EQ(1.25, inv.profile.n0);
    EXPECT_EQ((std::array<double, 5>{1, 2, 3, 4, 0.5}), inv.profile.coef);
    EXPECT_EQ(grin::Format::json, inv.format);

    // Without them: the sample profile, as text.
    const Invocation plain = parse({"info", "p.so"});
    EXPECT_EQ(grin::sample_profile.n0, plain.profile.n0);
    EXPECT_EQ(grin::sample_profile.coef, plain.profile.coef);
    EXPECT_EQ(grin::Format::text, plain.format);

    // After "--" a path may start with a dash; a value may be negative.
    const Invocation dashed = parse({"eval", "--n0", "-1", "--", "-odd.so"});
    EXPECT_EQ("-odd.so", dashed.plugin);
    EXPECT_EQ(-1, dashed.profile.n0);
}

TEST(CommandLine, EvalKeepsThePointsInOrder)
{
    const Invocation inv = parse({"eval", "p.so", "--point", "1,2,3", "--points", "f.csv", "--point", "-4,0x1p-1,6"});
    ASSERT_EQ(2u, inv.eval.points.size());
    EXPECT_EQ((std::array<double, 3>{1, 2, 3}), inv.eval.points[0]);
    EXPECT_EQ((std::array<double, 3>{-4, 0.5, 6}), inv.eval.points[1]);
    EXPECT_EQ("f.csv", inv.eval.points_file);
}

TEST(CommandLine, CheckTakesBoxCountAndSeed)
{
    const Invocation inv = parse({"check", "p.so", "--box", "-1,-2,-3,4,5,6", "--points", "10", "--seed", "18446744073709551615"});
    EXPECT_EQ((std::array<double, 6>{-1, -2, -3, 4, 5, 6}), inv.check.box);
    EXPECT_EQ(10u, inv.check.points);
    EXPECT_EQ(18446744073709551615u, inv.check.seed);
}

TEST(CommandLine, TraceBuildsTheElementAroundTheProfile)
{
    struct Row {
        const char *what;              // names the row
        std::vector<std::string> args; // after "trace p.so"
        Element::Kind kind;            // the element built
        double a, b, c, d;             // ball: centre z, radius; lens: T, C1, C2, SD
    };
    const Row rows[] = {
        // k = 0.25 puts the centre at z = 4; the default radius 1/|k| makes the ball touch the origin
        {"default ball", {"--coef", "0,0,0,0,0.25"}, Element::Kind::ball, 4, 4, 0, 0},
        {"ball of a given radius", {"--ball", "3", "--coef", "0,0,0,0,0.25"}, Element::Kind::ball, 4, 3, 0, 0},
        // a negative k puts the centre below the origin
        {"centre below", {"--coef", "0,0,0,0,-0.5"}, Element::Kind::ball, -2, 2, 0, 0},
        {"lens", {"--lens", "2,0.1,-0.2,1.5"}, Element::Kind::lens, 2, 0.1, -0.2, 1.5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = {"trace", "p.so"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const grin::TraceSettings t = parse(args).trace;
        ASSERT_EQ(row.kind, t.element.kind);
        if (row.kind == Element::Kind::ball) {
            EXPECT_EQ(0, t.element.ball.centre.x);
            EXPECT_EQ(0, t.element.ball.centre.y);
            EXPECT_EQ(row.a, t.element.ball.centre.z);
            EXPECT_EQ(row.b, t.element.ball.radius);
        } else {
            EXPECT_EQ(row.a, t.element.lens.thickness);
            EXPECT_EQ(row.b, t.element.lens.c1);
            EXPECT_EQ(row.c, t.element.lens.c2);
            EXPECT_EQ(row.d, t.element.lens.semi_diameter);
        }
    }
}

TEST(CommandLine, TraceTakesRaysStepMediumPictureAndProfile)
{
    const Invocation inv = parse({"trace", "p.so", "--fan", "7", "--angle", "-5", "--n0", "1.7", "--coef",
                                  "0,-0.01,0,0,0.5", "--format", "csv"});
    const grin::TraceSettings &fan = inv.trace;
    EXPECT_FALSE(fan.single);
    EXPECT_EQ(7, fan.fan);
    EXPECT_EQ(-5, fan.angle_deg);
    EXPECT_EQ(1.7, inv.profile.n0);
    EXPECT_EQ(-0.01, inv.profile.coef[1]);
    EXPECT_EQ(0.5, inv.profile.coef[4]);
    EXPECT_EQ(grin::Format::csv, inv.format);
    EXPECT_EQ(0, fan.options.step) << "0 asks the tracer for its default step";
    EXPECT_EQ(1, fan.options.outside_index);
    EXPECT_TRUE(fan.svg_path.empty());

    const grin::TraceSettings ray = parse({"trace", "p.so", "--from", "0,1,-5", "--dir", "0,0,2", "--step", "0.01",
                                           "--outside", "1.33", "--svg", "lens.svg"})
                                        .trace;
    EXPECT_TRUE(ray.single);
    EXPECT_EQ(1, ray.ray.origin.y);
    EXPECT_EQ(-5, ray.ray.origin.z);
    EXPECT_EQ(2, ray.ray.direction.z);
    EXPECT_EQ(0.01, ray.options.step);
    EXPECT_EQ(1.33, ray.options.outside_index);
    EXPECT_EQ("lens.svg", ray.svg_path);
}

TEST(CommandLine, ErrorsPickTheUsageOfTheirCommand)
{
    struct Row {
        std::vector<std::string> args; // the command line
        Command usage;                 // whose usage follows the message
    };
    const Row rows[] = {
        {{}, Command::none},
        {{"nope"}, Command::none},
        {{"bench", "p.so", "--threads", "x"}, Command::bench},
        {{"trace", "p.so", "--from", "0,0,0"}, Command::trace},
        {{"check"}, Command::check},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.empty() ? "no arguments" : row.args[0]);
        try {
            parse(row.args);
            ADD_FAILURE() << "accepted";
        } catch (const grin::UsageError &e) {
            EXPECT_EQ(row.usage, e.command()) << e.what();
        }
    }
}

// The words of a line, split at spaces.
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> args;
    for (std::size_t start = 0, end; start < line.size(); start = end + 1) {
        end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        args.push_back(line.substr(start, end - start));
    }
    return args;
}

// Walks the command table: every option a command takes is in its help,
// with its value and its line, and in its usage, and the command's example
// parses; a command without the profile neither shows nor takes it.
TEST(CommandLine, HelpAndUsageShowEveryOptionAndACorrectCall)
{
    const std::string program_help = grin::help_text(Command::none);
    for (const grin::CommandEntry &entry : grin::commands()) {
        SCOPED_TRACE(entry.name);
        const std::string help = grin::help_text(entry.command);
        const std::string usage = grin::usage_text(entry.command);
        EXPECT_NE(std::string::npos, program_help.find(std::string("  ") + entry.name + " ")) << "in the program's help";

        std::vector<const grin::Option *> taken;
        for (const auto *options : {&entry.options, &grin::profile_options(), &grin::common_options()})
            for (const grin::Option &o : *options)
                if (options != &grin::profile_options() || !entry.no_profile)
                    taken.push_back(&o);
        for (const grin::Option *o : taken) {
            SCOPED_TRACE(o->name);
            EXPECT_EQ(o, grin::find_option(entry, o->name));
            EXPECT_NE(std::string::npos, help.find(std::string("\n  ") + o->name + " " + o->value + " "));
            EXPECT_NE(std::string::npos, help.find(o->help));
            EXPECT_NE(std::string::npos, usage.find(std::string(o->name) + " " + o->value));
        }
        EXPECT_NE(std::string::npos, help.find("  --help "));
        EXPECT_NE(std::string::npos, help.find("exit status:"));

        if (entry.no_profile) {
            for (const grin::Option &o : grin::profile_options()) {
                SCOPED_TRACE(o.name);
                EXPECT_EQ(nullptr, grin::find_option(entry, o.name));
                EXPECT_EQ(std::string::npos, help.find(o.name));
                EXPECT_EQ(std::string::npos, usage.find(o.name));
                try {
                    parse({entry.name, "p.so", o.name, "1"});
                    ADD_FAILURE() << "accepted";
                } catch (const grin::UsageError &e) {
                    EXPECT_EQ(std::string(entry.name) + " " + o.name + ": " + entry.no_profile, e.what());
                }
            }
        }

        const std::size_t at = usage.find("e.g. grinprobe ");
        ASSERT_NE(std::string::npos, at);
        const std::string example = usage.substr(at + 15, usage.find('\n', at) - at - 15);
        EXPECT_NO_THROW(parse(words(example))) << example;
    }
}

// Runs of spaces and line breaks as one space.
std::string one_line(const std::string &text)
{
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '\n')
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    return out;
}

// The part of the manual under "## HEADING", up to the next heading of
// that level.
std::string manual_section(const std::string &manual, const std::string &heading)
{
    const std::size_t at = manual.find("\n## " + heading + "\n");
    if (at == std::string::npos)
        return "";
    return manual.substr(at, manual.find("\n## ", at + 1) - at);
}

// The manual (docs/grinprobe.md) and the help say the same: every
// command's synopsis, and every option with the help's own line, in the
// command's section or in those of every command and of the profile.
TEST(CommandLine, TheManualListsEveryOptionAsTheHelpDoes)
{
    std::ifstream file(GRINPROBE_MANUAL, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << GRINPROBE_MANUAL;
    const std::string manual{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto lists = [](const std::string &section, const grin::Option &o) {
        return one_line(section).find(one_line("`" + std::string(o.name) + " " + o.value + "`: " + o.help)) !=
               std::string::npos;
    };
    const std::string every = manual_section(manual, "Options of every command");
    for (const grin::Option &o : grin::common_options())
        EXPECT_TRUE(lists(every, o)) << o.name << ": " << o.help;
    const std::string profile = manual_section(manual, "The profile");
    for (const grin::Option &o : grin::profile_options())
        EXPECT_TRUE(lists(profile, o)) << o.name << ": " << o.help;
    for (const grin::CommandEntry &entry : grin::commands()) {
        SCOPED_TRACE(entry.name);
        const std::string section = manual_section(manual, entry.name);
        ASSERT_NE("", section) << "no section '## " << entry.name << "'";
        EXPECT_NE(std::string::npos,
                  one_line(section).find(one_line("`grinprobe " + std::string(entry.name) + " PLUGIN" + entry.synopsis + "`")));
        for (const grin::Option &o : entry.options)
            EXPECT_TRUE(lists(section, o)) << o.name << ": " << o.help;
    }
}

// Only eval passes a non-finite profile to the plug-in, to show what it
// makes of it; every other command refuses one, naming the option.
TEST(CommandLine, OnlyEvalTakesANonFiniteProfile)
{
    EXPECT_TRUE(std::isnan(parse({"eval", "p.so", "--n0", "nan"}).profile.n0));
    EXPECT_TRUE(std::isinf(parse({"eval", "p.so", "--coef", "0,0,0,0,inf"}).profile.coef[4]));
    for (const grin::CommandEntry &entry : grin::commands()) {
        if (entry.command == Command::eval || entry.no_profile)
            continue;
        SCOPED_TRACE(entry.name);
        for (const auto &[option, value] : {std::pair<const char *, const char *>{"--n0", "nan"}, {"--coef", "0,0,inf,0,0.5"}}) {
            try {
                parse({entry.name, "p.so", option, value});
                ADD_FAILURE() << option << " accepted";
            } catch (const grin::UsageError &e) {
                EXPECT_EQ(0u, std::string(e.what()).find(std::string(entry.name) + " " + option + ": ")) << e.what();
                EXPECT_NE(std::string::npos, std::string(e.what()).find("expected a finite number")) << e.what();
            }
        }
    }
}

// The distance by hand: each row's edits written out.
TEST(NearestName, CountsEachEditOnceAndASwapAsOne)
{
    struct Row {
        const char *a, *b;
        std::size_t distance;
    };
    const Row rows[] = {
        {"focus", "focus", 0},
        {"foucs", "focus", 1},     // u and c swapped
        {"--radus", "--radius", 1}, // i inserted
        {"kitten", "sitting", 3},  // k->s, e->i, g inserted
        {"", "abc", 3},
        {"ca", "abc", 3},          // a swap cannot be edited again: c deleted, b inserted, c inserted
        {"bnech", "bench", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        EXPECT_EQ(row.distance, grin::edit_distance(row.a, row.b));
        EXPECT_EQ(row.distance, grin::edit_distance(row.b, row.a));
    }
    const std::vector<std::string> names = {"info", "eval", "check", "trace", "focus", "image", "bench", "fit"};
    EXPECT_EQ("focus", grin::nearest_name("foucs", names));
    EXPECT_EQ("check", grin::nearest_name("chekc", names));
    EXPECT_EQ("", grin::nearest_name("frobnicate", names));
    EXPECT_EQ("", grin::nearest_name("xyz", names)); // three edits from fit: too far
}

// The worker and the command line know a command only by its descriptor:
// a command whose table entry and descriptor disagree would draw a
// picture nobody writes, or overwrite the file it reads.
TEST(CommandTable, EachCommandsDescriptorNamesThePictureAndTheFilesItsOptionsGive)
{
    struct Case {
        const char *option; // an option whose value is a file of the run's
        const char *value;
        bool picture;       // the picture's path, else one of its inputs
        bool loaded;        // as an input: a plug-in the run loads
    };
    static const Case cases[] = {
        {"--svg", "run.svg", true, false},
        {"--points", "points.csv", false, false},
        {"--data", "wanted.csv", false, false},
        {"--against", "other.so", false, true},
        {"--against", "results.csv", false, false},
    };
    int seen = 0;
    for (const grin::CommandEntry &entry : grin::commands()) {
        const grin::CommandDescriptor &d = grin::describe(entry.command);
        EXPECT_STREQ(entry.name, d.name);
        for (const Case &c : cases) {
            const grin::Option *option = grin::find_option(entry, c.option);
            if (!option || std::string(option->value) == "N") // check --points N: a count
                continue;
            SCOPED_TRACE(std::string(entry.name) + " " + c.option + " " + c.value);
            ++seen;
            grin::Parse p;
            p.inv.command = entry.command;
            p.inv.plugin = "p.so";
            option->set(p, c.value);
            EXPECT_EQ(c.picture ? c.value : "", grin::picture_path(p.inv));
            const std::vector<grin::InputFile> files = grin::input_files(p.inv);
            ASSERT_EQ(c.picture ? 1u : 2u, files.size());
            EXPECT_EQ("p.so", files[0].path);
            EXPECT_TRUE(files[0].loaded);
            if (!c.picture) {
                EXPECT_EQ(c.value, files[1].path);
                EXPECT_EQ(c.loaded, files[1].loaded);
            }
        }
    }
    EXPECT_EQ(6 + 4, seen); // six commands draw; eval, fit and check (twice) read a file
}

// eval with no points reads standard input, and only then.
TEST(CommandTable, OnlyEvalWithoutPointsReadsStandardInput)
{
    const auto reads = [](const std::vector<std::string> &args) {
        const Invocation inv = parse(args);
        const grin::CommandDescriptor &d = grin::describe(inv.command);
        return d.reads_standard_input && d.reads_standard_input(inv);
    };
    EXPECT_TRUE(reads({"eval", "p.so"}));
    EXPECT_TRUE(reads({"eval", "p.so", "--points", "-"}));
    EXPECT_TRUE(reads({"eval", "p.so", "--points", "/dev/stdin"}));
    EXPECT_FALSE(reads({"eval", "p.so", "--point", "1,2,3"}));
    EXPECT_FALSE(reads({"eval", "p.so", "--points", "points.csv"}));
    EXPECT_FALSE(reads({"trace", "p.so"}));
    EXPECT_FALSE(reads({"check", "p.so"}));
}

} // namespace
