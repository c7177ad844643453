// The workbench as a user meets it: the built grinprobe run as a process
// (under Wine for the Windows builds), with its exit code, its standard
// output and its standard error checked for each invocation.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "format.h"
#include "parse.h"
#include "process.h"

namespace {

using testing_support::ProcessResult;
using testing_support::run_process;

// The build passes both macros in as string literals. Declaration order matters here: placeholders
// below is built from fixture_dir and suffix, and namespace-scope objects of one source are
// initialized from top to bottom, so moving the table above these two lines would build its paths
// from strings not yet constructed.
const std::string fixture_dir = GRIN_FIXTURE_DIR;
const std::string suffix = GRIN_MODULE_SUFFIX;

// "{plugin}", "{axial}", ... in an argument stand for these paths.
const std::vector<std::pair<std::string, std::string>> placeholders = {
    {"{plugin}", GRIN_MODULE_PATH},
    {"{axial}", fixture_dir + "/grin_axial" + suffix},
    {"{wrong}", fixture_dir + "/grin_grad_only" + suffix},
    {"{no_type}", fixture_dir + "/grin_no_type" + suffix},
    {"{no_eval}", fixture_dir + "/grin_no_eval" + suffix},
    {"{bad_tag}", fixture_dir + "/grin_bad_tag" + suffix},
    {"{writes_inputs}", fixture_dir + "/grin_writes_inputs" + suffix},
    {"{text}", fixture_dir + "/not_a_library" + suffix},
    {"{missing}", fixture_dir + "/no_such_plugin" + suffix},
};

// "{f:NAME}" stands for the fixture NAME, built beside the tests.
std::string expand(std::string arg)
{
    // Runs until no "{f:" is left, so one argument may hold several fixtures. The replacement is
    // scanned again from the start, so the loop ends because neither the fixture folder nor the
    // suffix contains "{f:".
    for (std::size_t at; (at = arg.find("{f:")) != std::string::npos;) {
        // The search for the brace starts at the marker, so an earlier brace in the argument does
        // not count. With "{f:grin_hang}" at 0 the brace is at 12: the name is the 12 - 0 - 3 = 9
        // characters after "{f:", and 13 characters are replaced. The closing brace has to be
        // there.
        const std::size_t end = arg.find('}', at);
        arg.replace(at, end + 1 - at, fixture_dir + "/" + arg.substr(at + 3, end - at - 3) + suffix);
    }
    // Plain names are replaced wherever they occur in the argument, not just when they are the
    // whole of it. A brace that belongs to no name in the table is passed on unchanged. As above,
    // a path must not contain its own placeholder, or the search would find it again for ever.
    for (const auto &[name, path] : placeholders)
        for (std::size_t at; (at = arg.find(name)) != std::string::npos;)
            arg.replace(at, name.size(), path);
    return arg;
}

// Runs the workbench once and hands back what it did, judging nothing. Input becomes its standard
// input; a non-empty stdout_path sends its standard output to that file, as the /dev/full and
// round-trip tests use it. Tests write files under relative names and pass the same names as
// arguments, so they count on the child sharing the test's working folder. Runs that need a
// special environment or must not be waited for call the process helpers directly and expand their
// arguments themselves.
ProcessResult grinprobe(const std::vector<std::string> &args, const std::string &input = "",
                        const std::string &stdout_path = "")
{
    std::vector<std::string> expanded;
    for (const std::string &a : args)
        expanded.push_back(expand(a));
    return run_process(GRINPROBE_PATH, expanded, input, stdout_path);
}

// Stands for "stdout (or stderr) may hold anything".
const char *const anything = "[\\s\\S]*";

// An aggregate, so a row is written as a braced list and may stop after err; the default then
// gives the program an empty standard input. The pointers are not owned: what a row points to has
// to outlive the run, as string literals do.
struct Case {
    const char *name;              // names the row in a failure
    std::vector<std::string> args; // after "grinprobe"; placeholders expanded
    int exit_code;                 // 0 ok, 1 a check or a run-time failure, 2 usage or input
    // An unanchored search in std::regex's default ECMAScript grammar. A row that means the whole
    // text writes ^ and $ itself, and one that does not care passes the pattern named anything,
    // because an empty pattern demands empty output.
    const char *out;               // regex searched for in stdout; "" = stdout must be empty
    const char *err;               // regex searched for in stderr; "" = stderr must be empty
    // Turned into a std::string when the row is run, so the input ends at the first NUL byte and a
    // row cannot send one.
    const char *input = "";        // standard input
};

// The exit code; stdout and stderr matching their patterns, or empty where
// the pattern is "".
void expect_outcome(const ProcessResult &r, int exit_code, const char *out, const char *err)
{
    // EXPECT rather than ASSERT, here and below: after a wrong exit code the two streams are still
    // compared, and one run of the test shows the whole difference. Both streams are printed,
    // since the reason for a wrong code is usually on standard error.
    EXPECT_EQ(exit_code, r.exit_code) << "stdout:\n" << r.out << "stderr:\n" << r.err;
    // Looks at the first character: "" has the terminator there and takes the branch that wants
    // empty output. The gtest macros are written to stand between if and else without braces.
    if (*out)
        EXPECT_TRUE(std::regex_search(r.out, std::regex(out))) << "stdout:\n" << r.out << "wanted: " << out;
    else
        EXPECT_EQ("", r.out);
    // The same rule for standard error, which makes a row with "" strict: one stray warning on a
    // successful run fails it.
    if (*err)
        EXPECT_TRUE(std::regex_search(r.err, std::regex(err))) << "stderr:\n" << r.err << "wanted: " << err;
    else
        EXPECT_EQ("", r.err);
}

// Runs the rows one after the other in the current folder, each as a new process. A failing row
// does not stop the next ones, and files a row writes stay there: some tests read a picture
// afterwards that a row of their table made.
void run_cases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        // The trace lives to the end of the loop body, so failures reported inside expect_outcome
        // carry the row's name; without it they would all point at the same source line there.
        SCOPED_TRACE(c.name);
        const ProcessResult r = grinprobe(c.args, c.input);
        expect_outcome(r, c.exit_code, c.out, c.err);
    }
}

// Every argument error names the program and the argument, and shows a
// correct call and where the help is.
#define USAGE_AFTER(reason) "^grinprobe: error: " reason "[\\s\\S]*\n  e\\.g\\. grinprobe [\\s\\S]*--help"

// Help that was asked for is a result: standard output, exit 0, nothing on standard error. Misuse
// is the reverse: exit 2 with standard output empty, so that a pipe never receives a usage text as
// data. The row with --step 0 would be refused for its value if --help did not come first.
TEST(CliHelp, HelpAndVersionGoToStdoutAndMisuseToStderr)
{
    // USAGE_AFTER pastes its reason between literals, so the reason must itself be a literal and
    // already escaped as a regex. In the escape rows the argument holds the real control byte,
    // "\a" in "--\abell" being 0x07, while "\\\\x1B" in a pattern is the regex \\x1B, which
    // matches the four visible characters \x1B.
    run_cases({
        {"program help", {"--help"}, 0, R"re(^usage: grinprobe COMMAND PLUGIN[\s\S]*info[\s\S]*eval[\s\S]*check[\s\S]*trace[\s\S]*bench[\s\S]*exit status:\n  0 [\s\S]*  1 [\s\S]*  2 )re", ""},
        {"help of a command", {"help", "eval"}, 0, R"re(^usage: grinprobe eval PLUGIN [\s\S]*--points FILE)re", ""},
        {"--help after a command", {"check", "--help"}, 0, R"re(^usage: grinprobe check PLUGIN[\s\S]*--seed S[\s\S]*exit status)re", ""},
        {"--help wins over a bad value", {"trace", "{plugin}", "--help", "--step", "0"}, 0, "^usage: grinprobe trace", ""},
        {"version", {"--version"}, 0, R"re(^grinprobe \d+\.\d+\.\d+[\s\S]*compiler +\S[\s\S]*target +\S[\s\S]*-ffp-contract=off)re", ""},
        {"no arguments", {}, 2, "", "^grinprobe: error: no command given\nusage: grinprobe COMMAND[\\s\\S]*--help"},
        {"unknown command", {"frobnicate", "{plugin}"}, 2, "", USAGE_AFTER("unknown command 'frobnicate'")},
        {"a mistyped command", {"foucs", "{plugin}"}, 2, "", USAGE_AFTER("unknown command 'foucs' \\(did you mean focus\\?\\)")},
        {"a plug-in where the command belongs", {"{plugin}"}, 2, "", USAGE_AFTER("unknown command '\\S*tolm_udg_sph\\.(so|dll)' \\(the command comes first: grinprobe info \\S*tolm_udg_sph\\.(so|dll)\\)")},
        {"option before the command", {"--n0", "1", "eval"}, 2, "", USAGE_AFTER("unknown option '--n0' \\(the command comes first\\)")},
        {"help of an unknown command", {"help", "nothing"}, 2, "", "unknown command 'nothing'"},
        // User text never reaches the terminal raw: an escape sequence in an
        // argument, a value or a path is shown escaped.
        {"escape sequence in a command", {"x\x1b[31m"}, 2, "", USAGE_AFTER("unknown command 'x\\\\x1B\\[31m'")},
        {"escape sequence in a value", {"eval", "{plugin}", "--n0", "1\x1b[2J"}, 2, "", "--n0: expected a number, found '1\\\\x1B\\[2J'"},
        {"escape sequence in an option", {"eval", "{plugin}", "--\abell", "1"}, 2, "", "unknown option '--\\\\x07bell'"},
        {"escape sequence in a plug-in path", {"info", "./x\x1b[31m.so"}, 2, "", "^grinprobe: error: loading plug-in: \\./x\\\\x1B\\[31m\\.so: "},
        {"escape sequence in a point file's name", {"eval", "{plugin}", "--points", "f\x1b.csv"}, 2, "", "--points: cannot open 'f\\\\x1B\\.csv': "},
    });
}

// A plug-in that cannot be used counts as bad input: exit 2, nothing on standard output, and one
// line on standard error that names the file and what was found in it. The patterns take .so or
// .dll, so the same rows serve both platforms.
TEST(CliInfo, AcceptsGrinPluginsAndRefusesTheRestNamingWhatItFound)
{
    // The tag is four bytes and its last one is NUL, so it has to be printed escaped: the pattern
    // GRN\\x00 matches the visible text GRN\x00. The grin_no_eval row shows the naming rule the
    // loader keeps: the evaluator is looked up under the file's own name without its suffix.
    run_cases({
        {"our plug-in", {"info", "{plugin}"}, 0, R"re(plug-in +\S*tolm_udg_sph\.(so|dll)\nevaluator +tolm_udg_sph\n[\s\S]*type tag +"GRN\\x00")re", ""},
        {"our plug-in, csv", {"info", "{plugin}", "--format=csv"}, 0, R"re(^path,evaluator,type_tag\n[^,]*tolm_udg_sph\.(so|dll),tolm_udg_sph,GRN\\x00\n$)re", ""},
        {"a second plug-in, named by its file", {"info", "{axial}"}, 0, R"re(evaluator +grin_axial\n)re", ""},
        {"no type query", {"info", "{no_type}"}, 2, "", R"re(^grinprobe: error: loading plug-in: \S*grin_no_type\.(so|dll): no exported function 'tolmumrtype' \(exported names are case-sensitive[^\n]*\)\n$)re"},
        {"no evaluator", {"info", "{no_eval}"}, 2, "", R"re(^grinprobe: error: loading plug-in: \S*grin_no_eval\.(so|dll): no exported function 'grin_no_eval' \(exported names are case-sensitive and undecorated; in C\+\+ declare them extern "C"; the evaluator must be named like the file: 'grin_no_eval\.(so|dll)' exports 'grin_no_eval'\)\n$)re"},
        {"wrong type tag, escaped", {"info", "{bad_tag}"}, 2, "", R"re(^grinprobe: error: loading plug-in: \S*grin_bad_tag\.(so|dll): type tag is "SPH\\xFF", expected "GRN\\x00"\n$)re"},
        {"not a library", {"info", "{text}"}, 2, "", R"re(^grinprobe: error: loading plug-in: \S*not_a_library\.(so|dll): \S.*\n$)re"},
        {"missing file", {"info", "{missing}"}, 2, "", R"re(^grinprobe: error: loading plug-in: \S*no_such_plugin\.(so|dll): \S.*\n$)re"},
        {"missing PLUGIN", {"info"}, 2, "", USAGE_AFTER("info: missing the PLUGIN argument")},
        {"two plug-ins", {"info", "{plugin}", "{axial}"}, 2, "", USAGE_AFTER("info: unexpected argument '\\S*grin_axial\\.(so|dll)'")},
    });
}

// Each command gets arguments that would do with a good plug-in, so the plug-in is what there is
// to refuse. The second eval row has a valid point waiting on standard input, and still neither a
// header nor a row may come out.
TEST(CliInfo, EveryCommandRefusesABadPluginBeforeDoingAnything)
{
    run_cases({
        {"eval", {"eval", "{bad_tag}", "--point", "1,2,3"}, 2, "", R"re(^grinprobe: error: loading plug-in: \S*grin_bad_tag\.(so|dll): type tag)re"},
        {"eval does not wait for input", {"eval", "{no_type}"}, 2, "", "no exported function 'tolmumrtype'", "3,4,10\n"},
        {"check", {"check", "{no_eval}"}, 2, "", "no exported function 'grin_no_eval'"},
        {"trace", {"trace", "{text}"}, 2, "", R"re(loading plug-in: \S*not_a_library)re"},
        {"bench", {"bench", "{missing}", "--threads", "1", "--time", "0.01"}, 2, "", R"re(loading plug-in: \S*no_such_plugin)re"},
    });
}

// The three sources of points and the order in which they are joined: --point first, then the
// file. Most rows ask for CSV and look at the coordinates echoed in the first three columns; the
// results themselves are compared bit for bit in a later test.
TEST(CliEval, ReadsPointsFromArgumentsFilesAndStandardInput)
{
    {
        // Binary mode keeps the line ends as written, so the file mixes \r\n and \n on Windows
        // too. The braces around the stream close and flush it before the first run opens the
        // file.
        std::ofstream file("points.csv", std::ios::binary);
        // Two points among things to be skipped: a comment, a header and a blank line. The second
        // point also tries the number forms: 0x1p-1 is 1 * 2^-1 = 0.5, -0 keeps its sign and 2e0
        // is 2, with blanks after the commas, so its row must begin 0.5,-0,2.
        file << "# two points\nx,y,z\n3,4,10\r\n\n0x1p-1, -0, 2e0\n";
    }
    // The byte-order mark before "1,2,3" is a literal of its own because a hex escape takes as
    // many hex digits as follow: "\xBF1" would be read as one escape, too large for a char. Before
    // "x,y,z" no split is needed, x being no hex digit.
    run_cases({
        {"two --point", {"eval", "{plugin}", "--point", "3,4,10", "--point", "0,0,0", "--format", "csv"}, 0, R"re(^x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n3,4,10,[^\n]*\n0,0,0,[^\n]*\n$)re", ""},
        {"file, header and comments skipped", {"eval", "{plugin}", "--points", "points.csv", "--format", "csv"}, 0, R"re(^x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n3,4,10,[^\n]*\n0\.5,-0,2,[^\n]*\n$)re", ""},
        {"standard input", {"eval", "{plugin}", "--format", "csv"}, 0, R"re(\n1,2,3,[^\n]*\n$)re", "", "x,y,z\n1,2,3\n"},
        {"a byte-order mark before the header", {"eval", "{plugin}", "--format", "csv"}, 0, R"re(^x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n1,2,3,[^\n]*\n$)re", "", "\xEF\xBB\xBFx,y,z\n1,2,3\n"},
        {"a byte-order mark before a point", {"eval", "{plugin}", "--format", "csv"}, 0, R"re(\n1,2,3,[^\n]*\n$)re", "", "\xEF\xBB\xBF" "1,2,3\n"},
        {"'-' is standard input", {"eval", "{plugin}", "--points", "-", "--format", "csv"}, 0, R"re(\n1,2,3,[^\n]*\n$)re", "", "1,2,3\n"},
        {"--point first, then the file", {"eval", "{plugin}", "--points", "points.csv", "--point", "7,8,9", "--format", "csv"}, 0, R"re(\n7,8,9,[^\n]*\n3,4,10,)re", ""},
        {"text is a table with a heading", {"eval", "{plugin}", "--point", "3,4,10"}, 0, R"re(plug-in +\S+ \(tolm_udg_sph\)\nprofile +n0 1\.6, coef 0,-0\.025,0,0,0\.5\n\nx +y +z +n +ngradn_x +ngradn_y +ngradn_z\n3 +4 +10 +\S+ +\S+ +\S+ +\S+\n$)re", ""},
        // 0/0 gives the default NaN of x86, the negative one, and its sign is printed.
        {"at the centre: n0 and a NaN vector", {"eval", "{plugin}", "--point", "0,0,2", "--format", "csv"}, 0, R"re(\n0,0,2,1\.6,-nan,-nan,-nan\n$)re", ""},
        {"a non-finite point is passed through", {"eval", "{plugin}", "--point", "nan,0,0", "--format", "csv"}, 0, R"re(\nnan,0,0,nan,nan,nan,nan\n$)re", ""},
        // Each call gets copies of the inputs: a plug-in that writes to them
        // changes neither the profile shown nor the next call.
        {"a plug-in that writes its inputs", {"eval", "{writes_inputs}", "--n0", "1.5", "--coef", "0.25,0,0,0,1", "--point", "1,2,3", "--point", "4,5,6"}, 0, R"re(profile +n0 1\.5, coef 0\.25,0,0,0,1\n\nx +y +z[^\n]*\n1 +2 +3 +1\.5 [^\n]*\n4 +5 +6 +1\.5 )re", ""},
    });
}

// Two kinds of refusal, both with exit 2 and no output. A bad argument is answered with the usage
// lines after it; a bad line of data is answered with its source and line number instead, since a
// reminder of the command line would not help there.
TEST(CliEval, RefusesBadPointsAndProfilesNamingTheArgument)
{
    run_cases({
        {"no points at all", {"eval", "{plugin}"}, 2, "", R"re(^grinprobe: error: eval: no points: give --point x,y,z, --points FILE, or CSV lines)re"},
        {"only a header and comments", {"eval", "{plugin}"}, 2, "", "eval: no points", "# nothing\nx,y,z\n"},
        {"fields separated by ';'", {"eval", "{plugin}"}, 2, "", R"re(^grinprobe: error: eval: standard input:1: expected 3 comma-separated numbers x,y,z, found 1 field in '1;2;3' \(the fields are separated by ';': use commas\)\n$)re", "1;2;3\n"},
        {"fields separated by spaces, after a header", {"eval", "{plugin}"}, 2, "", R"re(standard input:2: expected 3 comma-separated numbers x,y,z, found 1 field in '1 2 3' \(the fields are separated by spaces: use commas\))re", "x y z\n1 2 3\n"},
        {"two coordinates on stdin", {"eval", "{plugin}"}, 2, "", R"re(^grinprobe: error: eval: standard input:2: expected 3 comma-separated numbers x,y,z, found 2)re", "x,y,z\n3,4\n"},
        {"trailing garbage on stdin", {"eval", "{plugin}"}, 2, "", R"re(eval: standard input:3: x: expected a number, found '1\.5x')re", "1,2,3\n\n1.5x,2,3\n"},
        {"missing point file", {"eval", "{plugin}", "--points", "no-such-points.csv"}, 2, "", R"re(^grinprobe: error: eval: --points: cannot open 'no-such-points\.csv': \S)re"},
        {"two coordinates", {"eval", "{plugin}", "--point", "1,2"}, 2, "", USAGE_AFTER("eval --point: expected 3 comma-separated numbers, found 2 in '1,2'")},
        {"four coordinates", {"eval", "{plugin}", "--point", "1,2,3,4"}, 2, "", USAGE_AFTER("eval --point: expected 3 comma-separated numbers, found 4")},
        {"not a number", {"eval", "{plugin}", "--point", "1,y,3"}, 2, "", USAGE_AFTER("eval --point: item 2 of 3: expected a number, found 'y'")},
        {"trailing garbage", {"eval", "{plugin}", "--point", "1.5x,2,3"}, 2, "", USAGE_AFTER("eval --point: item 1 of 3: expected a number, found '1\\.5x'")},
        {"empty coordinate", {"eval", "{plugin}", "--point", "1,,3"}, 2, "", "eval --point: item 2 of 3: expected a number, found nothing"},
        {"four coefficients", {"eval", "{plugin}", "--coef", "1,2,3,4", "--point", "0,0,0"}, 2, "", USAGE_AFTER("eval --coef: expected 5 comma-separated numbers, found 4")},
        {"six coefficients", {"eval", "{plugin}", "--coef", "1,2,3,4,5,6", "--point", "0,0,0"}, 2, "", "eval --coef: expected 5 comma-separated numbers, found 6"},
        {"n0 not a number", {"eval", "{plugin}", "--n0", "abc", "--point", "0,0,0"}, 2, "", USAGE_AFTER("eval --n0: expected a number, found 'abc'")},
        {"n0 out of range", {"eval", "{plugin}", "--n0", "1e999", "--point", "0,0,0"}, 2, "", "eval --n0: number out of the range of a double: '1e999'"},
        {"value missing", {"eval", "{plugin}", "--point"}, 2, "", USAGE_AFTER("eval --point: needs a value \\(x,y,z\\)")},
        {"unknown format", {"eval", "{plugin}", "--point", "0,0,0", "--format", "xml"}, 2, "", USAGE_AFTER("eval --format: expected text, csv or json, found 'xml'")},
        {"unknown option", {"eval", "{plugin}", "--pointz", "0,0,0"}, 2, "", USAGE_AFTER("eval: unknown option '--pointz'")},
        {"an option of another command", {"eval", "{plugin}", "--seed", "3"}, 2, "", "eval: unknown option '--seed'"},
        {"a mistyped option", {"image", "{plugin}", "--wavelenght", "0.5"}, 2, "", USAGE_AFTER("image: unknown option '--wavelenght' \\(did you mean --wavelength UM\\?\\)")},
        {"an option named by another's help", {"focus", "{plugin}", "--radius", "2"}, 2, "",
         USAGE_AFTER("focus: unknown option '--radius' \\(did you mean --ball R, a ball of radius R about \\(0, 0, 1/k\\)\\?\\)")},
        {"given twice", {"eval", "{plugin}", "--n0", "1", "--n0", "2", "--point", "0,0,0"}, 2, "", USAGE_AFTER("eval --n0: given twice \\('1', then '2'\\)")},
    });
}

// The index and n grad n to the last bit, through the whole program:
// argument parsing, the module loaded by path, and the printed numbers
// read back.  Expected values are worked out by hand from the profile (the
// first row's bits are its published worked example).
TEST(CliEval, PrintsResultsThatReadBackToTheExactBits)
{
    // One evaluation whose result is known exactly. The profile and the point stay text because
    // the program's parsing of them is part of what is tested.
    struct Row {
        const char *what;      // names the row
        const char *plugin;    // placeholder of the module
        const char *n0;        // --n0
        const char *coef;      // --coef
        const char *point;     // --point
        // The comparison is by bits, so a zero here means +0: a plug-in or a printer that gave -0
        // would fail the row.
        double n, g[3];        // the exact results
    };
    // The first row traced: k = 0.1 puts the centre at z = 1/0.1 = 10, r = sqrt(9 + 16) = 5, n =
    // 1.5 + 0.01 * 5 = 1.55, and n grad n = 1.55 * 0.01 times the unit vector (0.6, 0.8, 0). Its
    // doubles are written in hexadecimal, which fixes the bits directly instead of through a
    // decimal conversion.
    const Row rows[] = {
        // centre (0, 0, 10), r = 5, unit vector (0.6, 0.8, 0): n = 1.55, n grad n = (0.0093, 0.0124, 0)
        {"worked example", "{plugin}", "1.5", "0.01,0,0,0,0.1", "3,4,10",
         0x1.8cccccccccccdp+0, {0x1.30be0ded288cfp-7, 0x1.9652bd3c36114p-7, 0}},
        // k = 1: centre (0, 0, 1), r = 1: n = 1+1+1+1+1 = 5, n' = 1+2+3+4 = 10, vector (0, 0, -50)
        {"all ones at the origin", "{plugin}", "1", "1,1,1,1,1", "0,0,0", 5, {0, 0, -50}},
        // the axial fixture: n = 1 + 0.5 z = 2 at z = 2, n dn/dz = 2 * 0.5 = 1
        {"axial fixture", "{axial}", "1", "0.5,0,0,0,1", "0,0,2", 2, {0, 0, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // CSV is the format to read back: one header line, then one line of seven numbers for the
        // one point.
        const ProcessResult r = grinprobe({"eval", row.plugin, "--n0", row.n0, "--coef", row.coef, "--point",
                                           row.point, "--format", "csv"});
        ASSERT_EQ(0, r.exit_code) << r.err;
        // The first newline ends the header, so what follows it is the data row with its own
        // newline.
        const std::size_t line = r.out.find('\n');
        ASSERT_NE(std::string::npos, line);
        std::string data = r.out.substr(line + 1);
        // Has to come before pop_back, which is undefined on an empty string. An output of a
        // header alone stops the test here.
        ASSERT_FALSE(data.empty());
        // Drops the newline that ends the row, so that the last field handed to parse_list is a
        // bare number.
        data.pop_back();
        // Seven columns are asked for: x, y, z in 0 to 2, then n and the three components of n
        // grad n in 3 to 6, which is why the comparison reads v[3 + i].
        const std::vector<double> v = grin::parse_list(data, 7);
        const double expected[4] = {row.n, row.g[0], row.g[1], row.g[2]};
        for (int i = 0; i < 4; ++i) {
            // Compared as integers, because == on doubles would accept -0 for 0. memcpy is the
            // defined way to look at a double's bytes; reading them through a cast pointer would
            // break the aliasing rules.
            std::uint64_t want, got;
            std::memcpy(&want, &expected[i], 8);
            std::memcpy(&got, &v[3 + i], 8);
            EXPECT_EQ(want, got) << "column " << 3 + i << ": " << data;
        }
    }
}

// A failed check is an answer about the plug-in, so it gives exit 1 with the whole table on
// standard output and nothing on standard error. Refused arguments, tested further down, give 2.
TEST(CliCheck, PassesGoodPluginsAndFailsTheWrongOne)
{
    // The first row names eight checks in the order they are printed. The alternative 9 leaves
    // room for one more; the rows for 32-bit Windows further down show a calling check that is not
    // in this list. For the wrong fixture the summary must name gradient alone, so a wrong
    // derivative may not spill over into the other checks.
    run_cases({
        {"our plug-in", {"check", "{plugin}"}, 0, R"re(\ngradient +pass [\s\S]*\nindex +pass [\s\S]*\nrepeat +pass [\s\S]*\nreserved +pass [\s\S]*\ntype-query +pass [\s\S]*\noutputs +pass [\s\S]*\nthreads +pass [\s\S]*\nfp-env +pass [\s\S]*\n\nall (8|9) checks passed\n$)re", ""},
        {"the axial fixture", {"check", "{axial}"}, 0, R"re(all (8|9) checks passed\n$)re", ""},
        {"the wrong fixture: only the gradient fails", {"check", "{wrong}"}, 1, R"re(\ngradient +FAIL +relative error \S+ at \([^)]*\) exceeds 1e-06[\s\S]*\nrepeat +pass[\s\S]*\nthreads +pass[\s\S]*\nFAILED: 1 of (8|9) checks \(gradient\)\n$)re", ""},
        {"csv of the wrong fixture", {"check", "{wrong}", "--format", "csv"}, 1, R"re(^check,result,detail\ngradient,FAIL,"relative error)re", ""},
        {"k = 0: the vector is NaN everywhere", {"check", "{plugin}", "--coef", "0,-0.025,0,0,0"}, 1, R"re(\ngradient +FAIL +non-finite result)re", ""},
        {"a box, a count and a seed", {"check", "{plugin}", "--box", "-3,-3,0.5,3,3,3.5", "--points", "200", "--seed", "42"}, 0, R"re(points +200 in x \[-3, 3\], y \[-3, 3\], z \[0\.5, 3\.5\], seed 42\n)re", ""},
    });
}

// An exit(0) inside the loader, under ThreadSanitizer, ends the process
// with the sanitizer's report and status 66 instead; the worker's end is
// still named.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GRIN_UNDER_TSAN 1
#endif
#endif
#if defined(GRIN_UNDER_TSAN)
// Drops the ^ so that the sanitizer's report may come before the error line.
#define LOAD_EXIT "[\\s\\S]*grinprobe: error: "
// A string, not a number, because it is pasted into the middle of a regex literal.
#define LOAD_EXIT_CODE "66"
#else
// Ordinary builds keep the anchor: the error line must be the first thing on standard error.
#define LOAD_EXIT "^grinprobe: error: "
// The status the fixture leaves with while it is being loaded. The rows expect exit 1 from the
// workbench all the same: a plug-in that ends its process with 0 has not made the command succeed.
#define LOAD_EXIT_CODE "0"
#endif

// An exception thrown out of the evaluator.  32-bit mingw unwinds with a
// copy of its unwinder in each module, and the plug-in's cannot unwind
// through the workbench's frames: the plug-in's runtime ends the process
// (abort, exit code 3) after printing what was thrown, and that is named.
#if defined(_WIN32) && defined(__i386__)
#define THREW(what) "the plug-in ended the process \\(exit code 3\\)"
// Room for what the plug-in's runtime prints ahead of the error line. Like THREW it is pasted
// between literals, so both must be literals themselves.
#define THREW_BEFORE "[\\s\\S]*"
// Used as a whole argument and not pasted, so it can be the pointer named anything rather than a
// literal.
#define THREW_CHECK_ERR anything
#else
// The argument is a regex, pasted in between the escaped parentheses. A row can pass an
// alternative such as "(a|b)" where the fixture may throw one of two things.
#define THREW(what) "the plug-in threw an exception \\(" what "\\)"
#define THREW_BEFORE ""
#define THREW_CHECK_ERR ""
#endif

// What grin_floods_output writes, less the 2 KiB kept at each end: 256 MB,
// 4 MB on Windows, where Wine's pipes carry as little as 5 MB/s on a busy
// machine; and the timeout that leaves that call, 2 s at the pipe's speed.
#if defined(_WIN32)
#define FLOOD_LEFT_OUT "4190208"
// A string because it is handed to --timeout as an argument. 4 MB at 5 MB/s takes about 0.8 s,
// well inside the 10 s.
#define FLOOD_TIMEOUT "10"
#else
// 256 * 1024 * 1024 = 268435456 bytes written, less 2 * 2048 = 4096 kept, leaves 268431360. The
// row's pattern contains this exact figure, so it has to change together with the amount the
// fixture writes or with the bytes kept at each end.
#define FLOOD_LEFT_OUT "268431360"
#define FLOOD_TIMEOUT "2"
#endif

// What a crash is called here: a signal on POSIX, an exception on Windows.
#define CRASHED "crashed with (SIGSEGV \\(segmentation fault\\)|an access violation \\(0xC0000005\\))"

// A fault's row: what the workbench must say, with the exit status its
// help promises, within `seconds` (the timeout plus a second where there
// is one), and no file left in the folder but `leaves`.
struct FaultCase {
    // Serves twice: as the trace in run_fault_cases and, through row_test_name, as the name of a
    // gtest case. Two rows of fault_table must therefore differ in letters or digits, not just in
    // punctuation.
    const char *name;
    // Expanded by grinprobe like the other tests' arguments, so placeholders and "{f:NAME}" work
    // here too. Names made for the test in the current folder are written plainly.
    std::vector<std::string> args;
    int exit_code;
    const char *out; // regex searched for in stdout; "" = stdout must be empty
    const char *err; // regex searched for in stderr; "" = stderr must be empty
    // Wall-clock limit for the whole run, process start included. A hang row with --timeout 1
    // allows 2, which shows that the call was cut at its timeout and not by something slower. The
    // members after this one have defaults as well, but a row that sets a later one must spell out
    // those between, hence the "" and {} in the tables.
    double seconds = 20;
    const char *input = "";
    // These names are allowed afterwards, not demanded: run_fault_case complains about a file that
    // is not expected but not about one that is absent.
    std::vector<std::string> leaves = {}; // files the run makes
    // Written before the folder is listed, so the row's own input files do not count as left
    // behind.
    std::vector<std::pair<std::string, std::string>> files = {}; // name, bytes: made before the run
};

// `line` `count` times.
std::string repeated(const std::string &line, int count)
{
    // A count of zero or less gives an empty text. The rounding row uses 5001 equal lines: one
    // full block of 4096 points for eval and 905 more, so some numbers are read after the plug-in
    // has changed the rounding.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

// "1,0,0\n2,0,0\n...": `count` points on the x axis, numbered.
std::string numbered_points(int count)
{
    // Counts from 1 up to and including count. Because each point carries its number, a row that
    // wants all of 12000 can look for the last one, 12000,0,0, at the end of the output; points
    // swallowed on the way would show there.
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += std::to_string(i) + ",0,0\n";
    return text;
}

// Lists the current folder by bare name, subfolders included but not entered, so a file left
// inside a subfolder would not be seen.
std::vector<std::string> files_here()
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry &e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename().string());
    // The order of a directory listing is unspecified; sorting it makes the reports of stray files
    // come out in the same order from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// One row: run, judged, and the folder looked at after.
void run_fault_case(const FaultCase &c)
{
    // The stream is a temporary destroyed at the end of the statement, so the bytes are on file
    // before anything is started. Binary mode keeps them as given.
    for (const auto &[name, bytes] : c.files)
        std::ofstream(name, std::ios::binary) << bytes;
    // Taken after the row's files are made and before the run. What is there now was not made by
    // the run, whatever earlier tests left in the folder.
    std::vector<std::string> before = files_here();
    // Appending breaks the sorted order, which is why the loop at the end uses std::find and not a
    // binary search.
    before.insert(before.end(), c.leaves.begin(), c.leaves.end());
    // The steady clock, because the wall clock may be set back or forward during the run.
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = grinprobe(c.args, c.input);
    // Read before the output is judged, so the time spent matching regexes does not count against
    // the limit.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    expect_outcome(r, c.exit_code, c.out, c.err);
    // A separate expectation: a run that gives the right message too late still fails, and the
    // outcome above is reported either way.
    EXPECT_LT(took, c.seconds) << "took " << took << " s";
    // No temporary, no half-written picture, nothing the run made for itself.
    for (const std::string &name : files_here())
        EXPECT_NE(before.end(), std::find(before.begin(), before.end(), name)) << "left behind: " << name;
}

// For tests that prepare their own files first and then want the checks of time and leftovers. The
// rows share one folder, so a file an earlier row leaves is part of what the next one finds.
void run_fault_cases(const std::vector<FaultCase> &cases)
{
    // The trace lends the row's name to failures inside run_fault_case, which cannot tell the rows
    // apart by itself.
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        run_fault_case(c);
    }
}

// The faulty fixtures of tests/fixtures: each one's fault named by the
// check it breaks, or by the command it stops, and the workbench never
// crashes, hangs or exits 0 on them.  --timeout 1 keeps the hangs short.
//
// Each row is a test of its own (CliFaults/FaultyPlugin.IsNamedAndNever...
// /ROW, ROW its name with "_" for what is not a letter or digit), run in a
// folder of its own, side by side with the others under ctest -j.
std::vector<FaultCase> fault_table()
{
    // Two rows rest on arithmetic. Eight calls of 50 ms take 0.4 s, longer than --timeout 0.3, and
    // must succeed: the limit is for one call, not for the run. A NaN at each 50th call spoils
    // 1001 / 50 = 20 samples; the 50th of 1001 samples over radius 2 is at 49 * 2 / 1000 = 0.098,
    // and one probe call beforehand moves it to 0.096, hence 0.09[68].
    std::vector<FaultCase> cases = {
        // a crash: the check fails with the signal and the point, the others still report
        {"crash in the evaluator, check", {"check", "{f:grin_crash_eval}", "--points", "100"}, 1,
         "\ngradient +FAIL +" CRASHED " during the gradient check at \\([^)]*\\)[\\s\\S]*\ntype-query +pass [\\s\\S]*FAILED: ", ""},
        {"crash in the evaluator, eval", {"eval", "{f:grin_crash_eval}", "--point", "1,0,0"}, 1, "",
         "^grinprobe: error: eval: \\S*grin_crash_eval\\.(so|dll): " CRASHED " during eval at \\(1, 0, 0\\)\n$"},
        {"crash in the type query, info", {"info", "{f:grin_crash_type}"}, 1, "",
         "^grinprobe: error: info: \\S*grin_crash_type\\.(so|dll): " CRASHED " in the type query\n$"},
        {"crash in the type query, check", {"check", "{f:grin_crash_type}"}, 1, "",
         "^grinprobe: error: check: \\S*grin_crash_type\\.(so|dll): " CRASHED " in the type query\n$"},
        // exit(0) is no success
        {"exit in a call, check", {"check", "{f:grin_exit_call}", "--points", "100"}, 1,
         "\ngradient +FAIL +the plug-in ended the process \\(exit code 0\\) during the gradient check at \\(", ""},
        {"exit in a call, eval", {"eval", "{f:grin_exit_call}", "--point", "0,0,0", "--point", "1,0,0"}, 1, "",
         "the plug-in ended the process \\(exit code 0\\) during eval at \\(1, 0, 0\\)\n$"},
        {"exit at load time, info", {"info", "{f:grin_exit_load}"}, 1, "",
         LOAD_EXIT "info: \\S*grin_exit_load\\.(so|dll): the plug-in ended the process \\(exit code " LOAD_EXIT_CODE "\\) while loading the plug-in\n$"},
        {"exit at load time, check", {"check", "{f:grin_exit_load}"}, 1, "",
         LOAD_EXIT "check: \\S*: the plug-in ended the process \\(exit code " LOAD_EXIT_CODE "\\) while loading the plug-in\n$"},
        // a hang is cut short, naming the point
        {"hang, check", {"check", "{f:grin_hang}", "--points", "100", "--timeout", "1"}, 1,
         "\ngradient +FAIL +did not return within 1 s during the gradient check at \\(0\\.9\\d*, [\\s\\S]*\ntype-query +pass ", ""},
        {"hang, eval", {"eval", "{f:grin_hang}", "--point", "0.95,0,0", "--timeout", "1"}, 1, "",
         "^grinprobe: error: eval: \\S*grin_hang\\.(so|dll): did not return within 1 s during eval at \\(0\\.95, 0, 0\\)\n$", 2},
        {"hang, trace", {"trace", "{f:grin_hang}", "--from", "0.95,0,-1", "--dir", "0,0,1", "--timeout", "1"}, 1, "",
         "did not return within 1 s during trace at \\(0\\.95, 0, [^)]*\\)\n$", 2},
        // the floating-point state, named bit by bit
        {"flush-to-zero left set", {"check", "{f:grin_ftz}", "--points", "100"}, 1,
         "\nfp-env +FAIL +the calls of the gradient check changed the floating-point state: flush-to-zero \\(FTZ\\) set, denormals-are-zero \\(DAZ\\) set; then the evaluator changed the floating-point state at \\([^)]*\\): flush-to-zero \\(FTZ\\) set, denormals-are-zero \\(DAZ\\) set\n[\\s\\S]*FAILED: 1 of (8|9) checks \\(fp-env\\)", ""},
        {"exceptions unmasked", {"check", "{f:grin_traps}", "--points", "100"}, 1,
         "\nfp-env +FAIL +[^\n]*: SSE invalid-operation exceptions unmasked, SSE division-by-zero exceptions unmasked\n", ""},
        // wrong answers, named as what they are
        {"negative index", {"check", "{f:grin_negative}", "--points", "100"}, 1,
         "\ngradient +pass [\\s\\S]*\nindex +FAIL +n = -1\\.[0-9]+ \\(-0x1\\.[0-9a-f]+p\\+0\\) at \\([^)]*\\) is negative: [\\s\\S]*FAILED: 1 of", ""},
        {"state between calls", {"check", "{f:grin_stateful}", "--points", "100"}, 1,
         "\nrepeat +FAIL +results differ between identical calls \\(state or environment\\) at ", ""},
        {"C++ names", {"info", "{f:grin_mangled}"}, 2, "",
         "^grinprobe: error: loading plug-in: \\S*grin_mangled\\.(so|dll): no exported function 'tolmumrtype' \\([^\n]*in C\\+\\+ declare them extern \"C\"; the evaluator must be named like the file: 'grin_mangled\\.(so|dll)' exports 'grin_mangled'\\)\n$"},

        // ---- slow is not hung: one call that has not returned is --------------------
        {"50 ms a call, eval", {"eval", "{f:grin_slow}", "--point", "1,0,0", "--point", "2,0,0", "--point", "3,0,0", "--point", "4,0,0", "--point", "5,0,0", "--point", "6,0,0", "--point", "7,0,0", "--point", "8,0,0", "--format", "csv", "--timeout", "0.3"}, 0,
         "^x,y,z,[^\n]*\n1,0,0,1\\.6,0,0,0\n[\\s\\S]*\n8,0,0,1\\.6,0,0,0\n$", "", 3},
        {"50 ms a call, trace", {"trace", "{f:grin_slow}", "--from", "0,0,-1", "--dir", "0,0,1", "--step", "1", "--timeout", "0.3"}, 0, "\n +1 +ok ", "", 5},
        {"50 ms a call, check: every check in about a second", {"check", "{f:grin_slow}", "--points", "3", "--timeout", "0.3"}, 0,
         "\nthreads +pass +\\d+ threads at once for 1(\\.\\d*)? s, \\d+ calls in all on every one of the 3 points[\\s\\S]*all (8|9) checks passed\n$", "", 12},
        {"50 ms a call, fit", {"fit", "{f:grin_slow}", "--law", "luneburg", "--radius", "2", "--samples", "9", "--timeout", "0.3"}, 0, "\nrms +", "", 5},
        // A call is seen only when the parent looks (every timeout/4 here): of
        // three calls 2.5 timeouts long, one is caught however busy the machine.
        {"slower than the timeout a call: a hang", {"eval", "{f:grin_slow}", "--point", "1,0,0", "--point", "2,0,0", "--point", "3,0,0", "--timeout", "0.02"}, 1, "",
         // (on 32-bit Windows the calling-convention probe's call comes first)
         "^grinprobe: error: eval: \\S*grin_slow\\.(so|dll): did not return within 0\\.02 s (during eval at \\([123], 0, 0\\)|in the calling-convention probe)\n$", 1.2},
        // ---- the plug-in's output is not the command's ---------------------------------
        {"prints at load and in calls, json", {"eval", "{f:grin_prints}", "--point", "1,0,0", "--format", "json"}, 0, "^\\{[^\n]*\\}\n$",
         "^grinprobe: plug-in output: \\{\"done\": 0\\}\ngrinprobe: plug-in output: x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n[\\s\\S]*grinprobe: plug-in output: evaluating at 1 0 0\n$", 5},
        {"prints at load and in calls, csv", {"eval", "{f:grin_prints}", "--point", "1,0,0", "--format", "csv"}, 0,
         "^x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n1,0,0,1\\.6,0,0,0\n$", "plug-in output: grin_prints: loaded\n", 5},
        {"closes fds 0-3 and puts its log there", {"eval", "{f:grin_closes_fds}", "--format", "csv"}, 0,
         "^x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n0\\.5,0,0,1\\.6,0,0,0\n$", "", 5, "0.5,0,0\n", {"grin_closes_fds.log"}},
        // ---- the worker's descriptors are the manual's, whatever the plug-in does ----
        // (it closes fd 0 at load and reads 4 KB of it a call: the points file must not be there)
        {"closes and reads standard input, eval --points: no row lost", {"eval", "{f:grin_reads_stdin}", "--points", "points.csv", "--format", "csv"}, 0,
         "\n12000,0,0,1\\.6,0,0,0\n$", "", 5, "", {}, {{"points.csv", numbered_points(12000)}}},
        // ---- an exception out of the evaluator is the plug-in's fault, named ------------
        {"throws, check: the table kept", {"check", "{f:grin_throws}", "--points", "100"}, 1,
         "\ngradient +FAIL +" THREW("(no licence for x > 0\\.5|not a std::exception)") " during the gradient check at \\([^)]*\\)\n[\\s\\S]*\ntype-query +pass [\\s\\S]*FAILED: ", THREW_CHECK_ERR, 8},
        {"throws a std::exception, eval", {"eval", "{f:grin_throws}", "--point", "0,0,0", "--point", "1,0,0"}, 1, "",
         "^" THREW_BEFORE "grinprobe: error: eval: \\S*grin_throws\\.(so|dll): " THREW("no licence for x > 0\\.5") " during eval at \\(1, 0, 0\\)\n$", 3},
        {"throws an int, trace", {"trace", "{f:grin_throws}", "--from", "-0.9,0,-1", "--dir", "0,0,1"}, 1, "",
         "^" THREW_BEFORE "grinprobe: error: trace: \\S*grin_throws\\.(so|dll): " THREW("not a std::exception") " during trace at \\(-0\\.9, 0, [^)]*\\)\n$", 3},
        // ---- output without end is relayed at the pipe's speed, kept to its two ends ---
        {"256 MB with no newline in a call, eval: relayed, not hung", {"eval", "{f:grin_floods_output}", "--point", "1,0,0", "--format", "csv", "--timeout", FLOOD_TIMEOUT}, 0,
         "^x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n1,0,0,1\\.6,0,0,0\n$",
         "^grinprobe: plug-in output: y+ \\[\\.\\.\\. " FLOOD_LEFT_OUT " bytes left out \\.\\.\\.\\] y+\n$", 12},
        // ---- the floating-point state the plug-in changes is put back after each call ---
        // (toward zero from call 2000 on: eval's second block of points, read after it, reads 0.4 as 0.4)
        {"rounding toward zero from call 2000, eval: the numbers ours, the change named", {"eval", "{f:grin_round_later}", "--points", "points.csv", "--format", "csv"}, 1,
         "\n0\\.4,0,0\\.1,[^\n]*\n$",
         "^grinprobe: error: eval: \\S*grin_round_later\\.(so|dll): the plug-in changed the floating-point state in call 20\\d\\d of its thread, at \\(0\\.4, 0, 0\\.1\\): [^\n]*rounding changed from to nearest to toward zero \\(put back after every call[^\n]*\n$",
         5, "", {}, {{"points.csv", repeated("0.4,0,0.1\n", 5001)}}},
        // ---- the floating-point state from the start -----------------------------------
        {"FTZ on the first call only", {"check", "{f:grin_ftz_once}"}, 1,
         "\nfp-env +FAIL +the calls of the gradient check changed the floating-point state: flush-to-zero \\(FTZ\\) set, denormals-are-zero \\(DAZ\\) set\n[\\s\\S]*FAILED: 1 of (8|9) checks \\(fp-env\\)", ""},
        {"exceptions unmasked at call 500", {"check", "{f:grin_unmask_later}"}, 1,
         "\nfp-env +FAIL +the calls of the gradient check changed the floating-point state: SSE invalid-operation exceptions unmasked\n", ""},
        {"rounding changed at load", {"check", "{f:grin_fp_load}", "--points", "20"}, 1,
         "\nfp-env +FAIL +loading the plug-in \\(and its type query\\) changed the floating-point state: SSE rounding ", ""},
        // ---- a helper process: the run ends with the worker, and so does the helper ------
        {"a helper at load, info", {"info", "{f:grin_fork_helper}"}, 0, "\ntype tag +\"GRN", "", 3, "", {"helper.pid", "worker.pid"}},
        {"a helper at load, check", {"check", "{f:grin_fork_helper}", "--points", "20", "--box", "-0.5,-0.5,-0.5,0.5,0.5,0.5"}, 0, "all (8|9) checks passed\n$", "", 8, "", {"helper.pid", "worker.pid"}},
        {"a helper at load, no timeout", {"eval", "{f:grin_fork_helper}", "--point", "0,0,0", "--timeout", "0"}, 0, "\n0 +0 +0 +1\\.6 ", "", 3, "", {"helper.pid", "worker.pid"}},
        {"a helper at load, and a hang", {"eval", "{f:grin_fork_helper}", "--point", "1,0,0", "--timeout", "1"}, 1, "", "did not return within 1 s during eval at \\(1, 0, 0\\)\n$", 2, "", {"helper.pid", "worker.pid"}},
        // ---- a forged "done" is no success -----------------------------------------------
        {"done 0 forged, then exit 7", {"eval", "{f:grin_forged_done}", "--point", "1,0,0"}, 1, anything,
         "grinprobe: error: eval: \\S*grin_forged_done\\.(so|dll): the plug-in ended the process \\(exit code 7\\) during eval at \\(1, 0, 0\\)\n$", 3},
        // ---- files ------------------------------------------------------------------------
        {"chdir at load: the picture where it was asked for", {"trace", "{f:grin_chdir}", "--fan", "3", "--svg", "chdir.svg"}, 0, "\nwrote chdir\\.svg\n$", "", 5, "", {"chdir.svg"}},
        // ---- a fit through NaN ------------------------------------------------------------
        // (the 50th call is the 50th sample's, the 49th's after the probe's call on 32-bit Windows)
        {"NaN on every 50th call, fit", {"fit", "{f:grin_nan_every_50}", "--law", "luneburg", "--radius", "2"}, 1, "\nrms +",
         "^grinprobe: error: fit: the plug-in's index is not finite at 20 of 1001 samples, the first -?nan at \\(0\\.09[68], 0, 2\\); the figures leave them out\n$", 5},
        // ---- smaller faults ---------------------------------------------------------------
        {"an evaluator that is data", {"info", "{f:grin_data_eval}"}, 2, "",
         "^grinprobe: error: loading plug-in: \\S*grin_data_eval\\.(so|dll): 'grin_data_eval' is exported as data, not as a function", 5},
        {"writes outside its outputs", {"check", "{f:grin_writes_outside}", "--points", "20"}, 1,
         "\noutputs +FAIL +wrote beyond its outputs: n\\[-1\\], ngradn\\[3\\] at \\(", ""},
        {"garbage and a stray result on the channel", {"check", "{f:grin_channel_garbage}", "--points", "20"}, 0,
         "\ngradient +pass [\\s\\S]*\nfp-env +pass [\\s\\S]*\nall (8|9) checks passed\n$", anything, 8},
    };
#if !defined(_WIN32)
    // A fault in a DLL's detach is caught by the Windows loader: no crash there.
    const std::vector<FaultCase> unloading = {
        {"a crash while unloading, eval: the results kept", {"eval", "{f:grin_unload_crash}", "--point", "1,0,0", "--format", "csv"}, 1,
         "^x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n1,0,0,1\\.6,0,0,0\n$", "^grinprobe: error: eval: \\S*grin_unload_crash\\.(so|dll): " CRASHED " while unloading the plug-in\n$", 5},
        {"a crash while unloading, check: the table kept", {"check", "{f:grin_unload_crash}", "--points", "20"}, 1,
         "\nall (8|9) checks passed\n$", "^grinprobe: error: check: \\S*grin_unload_crash\\.(so|dll): " CRASHED " while unloading the plug-in\n$", 8},
    };
    // Rows for systems other than Windows. In both, standard output must be complete although the
    // exit code is 1: the results were finished before the unloading, and the crash is reported
    // beside them instead of replacing them.
    cases.insert(cases.end(), unloading.begin(), unloading.end());
    // The pattern names .so alone because this part is not compiled for Windows. SIGALRM ends a
    // process by default, so the workbench has to report it by name like a segmentation fault and
    // must not take it for its own timeout.
    cases.push_back({"SIGALRM, named", {"eval", "{f:grin_alarm}", "--point", "1,0,0"}, 1, "",
                     "^grinprobe: error: eval: \\S*grin_alarm\\.so: crashed with SIGALRM \\(alarm clock\\) during eval at \\(1, 0, 0\\)\n$", 3});
    // Exit 1, not 2: the file is a loadable plug-in whose own code failed while it ran. A module
    // refused for what it lacks, such as the one with C++ names, gives 2. No point is named, as no
    // evaluation had begun.
    cases.push_back({"throws at load, info", {"info", "{f:grin_throws_load}"}, 1, "",
                     "^grinprobe: error: info: \\S*grin_throws_load\\.so: the plug-in threw an exception \\(no licence file\\) while loading the plug-in\n$", 3});
    // Messages forged on every pipe (check results, a picture, "done 0") and 64 MB of junk: the channel is
    // above the plug-in's descriptor limit, out of reach of its loop (framed bytes it did reach would be
    // dropped and named, WorkerProtocol tests).
    const std::vector<FaultCase> forging = {
        {"forged passing results, check: the index still fails", {"check", "{f:grin_forges_channel}", "--points", "20", "--box", "-0.5,-0.5,-0.5,0.5,0.5,0.5"}, 1,
         "\nindex +FAIL +n = -1\\.[0-9]+ [\\s\\S]*FAILED: ", "", 10},
        {"forged done 0 then _exit(0), eval: no success", {"eval", "{f:grin_forges_channel}", "--point", "0,0,0", "--point", "1,0,0"}, 1, anything,
         "the plug-in ended the process \\(exit code 0\\) during eval at \\(1, 0, 0\\)\n$", 10},
        {"a forged picture, trace: not written", {"trace", "{f:grin_forges_channel}", "--from", "1,0,-1", "--dir", "0,0,1", "--svg", "forged.svg"}, 1, "",
         "the plug-in ended the process \\(exit code 0\\) during trace at \\(1, 0, ", 10},
    };
    // Forged messages must not turn into success in any of the three: a passing table, a finished
    // eval, a picture on disk. The check row keeps x within 0.5, while the other two send x = 1,
    // where the process is expected to end with code 0. The picture row lists no file to leave, so
    // a forged.svg would fail it.
    cases.insert(cases.end(), forging.begin(), forging.end());
    // A log line to every descriptor up to the limit, or /dev/null dup2()ed onto each: the command's output
    // travels on the channel, out of their reach, and the parent alone writes it.  The sound axial profile
    // at z = 0 is n = n0 = 1.6 with n grad n = 0; on the axis a ray goes straight through, and its optical
    // path is the integral of 1.6 - 0.025 z^2 over 0..4, 6.4 - 1.6/3 = 5.8666...
    const char *const json_two = "^\\{\"plugin\":\"[^\"]*\",\"evaluator\":\"grin_\\w+\",\"profile\":\\{\"n0\":1\\.6,\"coef\":\\[0\\.0,-0\\.025,0\\.0,0\\.0,0\\.5\\]\\},\"points\":\\["
                                 "\\{\"xyz\":\\[1\\.0,0\\.0,0\\.0\\],\"n\":1\\.6,\"ngradn\":\\[0\\.0,0\\.0,0\\.0\\]\\},"
                                 "\\{\"xyz\":\\[2\\.0,0\\.0,0\\.0\\],\"n\":1\\.6,\"ngradn\":\\[0\\.0,0\\.0,0\\.0\\]\\}\\]\\}\n$";
    // Ray 2 is the middle one of three and runs along the axis. The default ball has radius 2
    // about z = 1/k = 1/0.5 = 2, so the ray enters at (0, 0, 0) and leaves at (0, 0, 4) in the
    // direction (0, 0, 1); that gives the limits 0 and 4 of the integral above.
    const char *const csv_fan = "^ray,status,entry_x,[^\n]*\n1,ok,[^\n]*\n2,ok,0,0,0,0,0,4,0,0,1,5\\.8666666\\d*,[^\n]*\n3,ok,[^\n]*\n$";
    // Tied to the end of the output, so text that followed the summary would fail the row.
    const char *const all_passed = "\nall (8|9) checks passed\n$";
    // The same three commands for two ways of spoiling descriptors: adding bytes to them and
    // replacing them. The JSON and CSV patterns run from ^ to $, so both a stray byte and a
    // missing row are noticed, and standard error must be empty too.
    const std::vector<FaultCase> every_descriptor = {
        {"a log line to every descriptor, eval json: clean", {"eval", "{f:grin_writes_every_fd}", "--point", "1,0,0", "--point", "2,0,0", "--format", "json"}, 0, json_two, "", 5},
        {"a log line to every descriptor, trace csv: clean", {"trace", "{f:grin_writes_every_fd}", "--fan", "3", "--format", "csv"}, 0, csv_fan, "", 5},
        {"a log line to every descriptor, check: clean", {"check", "{f:grin_writes_every_fd}", "--points", "20"}, 0, all_passed, "", 8},
        {"dev null on every descriptor, eval json: complete", {"eval", "{f:grin_nulls_every_fd}", "--format", "json"}, 0, json_two, "", 5, "1,0,0\n2,0,0\n"},
        {"dev null on every descriptor, trace csv: complete", {"trace", "{f:grin_nulls_every_fd}", "--fan", "3", "--format", "csv"}, 0, csv_fan, "", 5},
#if !defined(GRIN_UNDER_TSAN)
        // Not under ThreadSanitizer: the threads check's calls put /dev/null
        // on its own descriptors too (its symbolizer's pipe), and it fails.
        {"dev null on every descriptor, check: complete", {"check", "{f:grin_nulls_every_fd}", "--points", "20"}, 0, all_passed, "", 8},
#endif
    };
    // Still inside the part for systems other than Windows; the pointers the rows hold are to
    // string literals, so they outlive this function's local variables.
    cases.insert(cases.end(), every_descriptor.begin(), every_descriptor.end());
#endif
#if defined(_WIN32) && defined(__i386__)
    // Under __stdcall the called function removes its arguments, under cdecl the caller does. The
    // stack pointer therefore comes back higher by the size of the arguments: 4 bytes for the type
    // query, 24 for the evaluator. check reports this as a failed check with exit 1 and leaves the
    // gradient out; eval and trace have no table to put it in and refuse the plug-in with 2.
    const std::vector<FaultCase> stdcall = {
        {"stdcall, check", {"check", "{f:grin_stdcall}", "--points", "100"}, 1,
         "\ngradient +FAIL +not run: a call as cdecl would corrupt the stack \\(see calling\\)\n[\\s\\S]*\ncalling +FAIL +the type query returns with the stack pointer 4 bytes above where a cdecl caller expects it: it is __stdcall[^\n]*; the evaluator returns with the stack pointer 24 bytes above", ""},
        {"stdcall, eval refuses it", {"eval", "{f:grin_stdcall}", "--point", "0,0,1"}, 2, "",
         "^grinprobe: error: loading plug-in: \\S*grin_stdcall\\.dll: the type query returns [^\n]*it is __stdcall"},
        {"stdcall, trace refuses it", {"trace", "{f:grin_stdcall}", "--fan", "3"}, 2, "", "it is __stdcall"},
    };
    cases.insert(cases.end(), stdcall.begin(), stdcall.end());
#endif
    return cases;
}

// A row's name as a test's: "crash in the evaluator, check" is
// crash_in_the_evaluator_check.
std::string row_test_name(const testing::TestParamInfo<FaultCase> &row)
{
    // gtest takes letters, digits and underscores in a parameter name, wants it non-empty, and
    // stops at a duplicate, so the free text of a row cannot be used as it is.
    std::string name;
    // A run of other characters becomes one underscore, and none is put at the front: in "50 ms a
    // call, eval" the comma and the space together give a single one, 50_ms_a_call_eval.
    for (const char *c = row.param.name; *c; ++c) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // may have for bytes above 127.
        const bool word = std::isalnum(static_cast<unsigned char>(*c)) != 0;
        if (word)
            name += *c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    // A name that ends in punctuation would keep an underscore at its end; it is taken off here.
    // The test for empty guards back(), which may not be called on an empty string.
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

// What gtest prints for a row: its name, not its bytes.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

// Needs no state of its own: the row is the parameter, and what it needs on disk is made by
// run_fault_case.
class FaultyPlugin : public testing::TestWithParam<FaultCase> {};

// No SCOPED_TRACE here, because the row's name is already part of the test's name.
TEST_P(FaultyPlugin, IsNamedAndNeverTakesTheWorkbenchDown) { run_fault_case(GetParam()); }

// gtest calls fault_table() while it registers the tests, so the whole table is built in each
// process that runs even one row. It must therefore stay cheap and touch nothing outside memory;
// the files a row needs are written when the row runs.
INSTANTIATE_TEST_SUITE_P(CliFaults, FaultyPlugin, testing::ValuesIn(fault_table()), row_test_name);

// A plug-in that sets the rounding toward zero on its 2000th call changes
// no number the workbench computes: trace and focus print what they print
// for the same profile in a sound plug-in, and name the change.
TEST(CliFaults, APluginThatChangesTheRoundingChangesNoNumberOfOurs)
{
    // Takes out the one line that must differ, since it shows the plug-in's path and name. The
    // rest of the two texts is compared whole.
    const auto without_plugin_line = [](const std::string &text) {
        return std::regex_replace(text, std::regex("plug-in +[^\n]*\n"), "");
    };
    // Two commands that compute a good deal between calls of the evaluator, where a rounding mode
    // left behind would show in the printed digits.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"trace", "--fan", "201"},
                                                 std::vector<std::string>{"focus"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> sound = args, changing = args;
        // The plug-in goes in right after the command: {"trace", "--fan", "201"} becomes {"trace",
        // "{axial}", "--fan", "201"}.
        sound.insert(sound.begin() + 1, "{axial}");
        changing.insert(changing.begin() + 1, "{f:grin_round_later}");
        const ProcessResult want = grinprobe(sound), got = grinprobe(changing);
        // Without a good reference the comparison means nothing, so this one stops the test.
        ASSERT_EQ(0, want.exit_code) << want.err;
        EXPECT_EQ(without_plugin_line(want.out), without_plugin_line(got.out));
        // Equal numbers and still exit 1: the state is put back after the call, but a plug-in that
        // changes it is at fault and the caller must learn of it.
        EXPECT_EQ(1, got.exit_code);
        // The command name is pasted into the regex unescaped, which is fine for trace and focus
        // as they contain no special characters.
        EXPECT_TRUE(std::regex_search(got.err, std::regex("^grinprobe: error: " + args[0] +
                                                          ": \\S*grin_round_later\\.(so|dll): the plug-in changed the "
                                                          "floating-point state in call \\d+ of its thread, at \\(")))
            << got.err;
    }
}

// A descriptor (Windows: a handle) its caller left open across exec is not
// the plug-in's: the worker has none of them when the plug-in loads.
TEST(CliFaults, TheWorkerClosesWhatItsCallerLeftOpen)
{
#if defined(_WIN32)
    // TRUE in the last member makes the handle inheritable. Without it a child would not receive
    // the handle in the first place, and the test would prove nothing.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE file = CreateFileA("inherited.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // Calls run_process itself because the fixture needs an environment variable: a handle is just
    // a number, and the plug-in can look for this one only if it is told the value. The
    // placeholder is expanded by hand for the same reason.
    const ProcessResult r =
        run_process(GRINPROBE_PATH, {"eval", expand("{f:grin_counts_fds}"), "--point", "0,0,0"}, "", "",
                    {{"GRIN_INHERITED_HANDLE", std::to_string(reinterpret_cast<std::uintptr_t>(file))}});
    // After the run, so that the handle is open for as long as the child lives.
    CloseHandle(file);
#else
    const int file = open("inherited.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644); // not close-on-exec
    ASSERT_GE(file, 0);
    // dup2 gives the copy the number 42 with close-on-exec off, so it is open in the program
    // started next whatever flags the original had.
    ASSERT_EQ(42, dup2(file, 42));
    // Leaves 42 as the one descriptor on the file, and so the one that can leak.
    close(file);
    const ProcessResult r = grinprobe({"eval", "{f:grin_counts_fds}", "--point", "0,0,0"});
    close(42);
#endif
    // The verdict comes from the ordinary output: the point at n0 = 1.6, exit 0 and an empty
    // standard error.
    expect_outcome(r, 0, "\n0 +0 +0 +1\\.6 ", "");
}

// A plug-in that crashes well into a design's search (grin_crash_after:
// grin_axial's profile for 400000 calls, then a null write): the crash
// named as everywhere, and beside it the best design so far, not
// converged, exit 1.  That design replays on grin_axial (the same profile,
// sound): focus's RMS wavefront there is the merit printed, to rounding.
TEST(CliFaults, ACrashMidDesignPrintsTheBestDesignSoFar)
{
    // The start is homogeneous glass, a1 to a4 all 0, with n0 and a2 free and the focal length
    // required to be 2.6. The replay below repeats the ball, the aperture and the pupil grid, so a
    // change to one of them here has to be made there as well.
    const std::vector<std::string> task = {"design", "{f:grin_crash_after}", "--ball", "2", "--efl", "2.6",
                                           "--vary", "n0,a2", "--aperture", "1.2", "--pupil", "7",
                                           "--n0", "1.5", "--coef", "0,0,0,0,0.5"};
    // Left open after the parenthesis: where the crash strikes depends on the search, so the point
    // is required but its coordinates are not.
    const char *crashed = "^grinprobe: error: design: \\S*grin_crash_after\\.(so|dll): " CRASHED " during design at \\(";
    // The first of two independent runs, judged as text: the best design opens the output in the
    // form of arguments, the report says that it did not converge, and a replay command follows.
    const ProcessResult text = grinprobe(task);
    expect_outcome(text, 1, "^--n0 \\S+ --coef \\S+\n\n[\\s\\S]*\nconverged +no: the run ended before the search did\n"
                            "\nreplay\n  grinprobe focus ", crashed);

    // The second run asks for JSON because the replay needs numbers, not digits picked out of a
    // table.
    std::vector<std::string> json = task;
    json.insert(json.end(), {"--format", "json"});
    const ProcessResult r = grinprobe(json);
    // Standard output is left to the parser below; here it need only be there beside the error and
    // the exit code.
    expect_outcome(r, 1, anything, crashed);
    nlohmann::json doc;
    // Exit 1 must not mean half a document: the JSON has to parse although the run was cut short.
    ASSERT_NO_THROW(doc = nlohmann::json::parse(r.out)) << r.out;
    // A plug-in crash must not be passed off as a finished search, in JSON as in the text.
    EXPECT_FALSE(doc["converged"].get<bool>());
    // Both values are taken from the same document, so the merit belongs to the profile that is
    // replayed.
    const double n0 = doc["profile"]["n0"].get<double>(), merit = doc["merit"]["value"].get<double>();
    // The start, its EFL solved, is the glass ball n0 = 2F / (2F - R) = 1.625, a2 = 0.
    EXPECT_NE(0.0, doc["profile"]["coef"][1].get<double>()) << "the search had moved on from the start";
    // coef[1] is a2, put between zeros for a1, a3 and a4 with k = 0.5 last. format_double writes
    // the numbers because the tolerance below is 1e-12: std::to_string, with its six decimals,
    // would change the design.
    const ProcessResult replay = grinprobe({"focus", "{axial}", "--ball", "2", "--n0", grin::format_double(n0),
                                            "--coef", "0," + grin::format_double(doc["profile"]["coef"][1].get<double>()) + ",0,0,0.5",
                                            "--aperture", "1.2", "--pupil", "7", "--format", "json"});
    ASSERT_EQ(0, replay.exit_code) << replay.err;
    const nlohmann::json focus = nlohmann::json::parse(replay.out);
    // The tolerance is relative to the merit. Two commands arrive at the figure by their own
    // paths, so equality is asked for to rounding and not bit by bit.
    EXPECT_NEAR(merit, focus["wavefront"]["rms"].get<double>(), 1e-12 * merit);
    // The required focal length was 2.6. Holding it in the replay shows that the interrupted
    // search reported a design that meets the constraint, not a half-made step.
    EXPECT_NEAR(2.6, focus["efl"].get<double>(), 1e-10);
}

// A plug-in that crashes or ends the process part way through a long
// input: the rows out are the whole blocks evaluated before (eval writes and
// flushes a block at a time), each row whole, and the point is named.
TEST(CliFaults, AFaultPartWayThroughLeavesTheWholeBlocksBefore)
{
    // 5000 points on the axis, where both fixtures are sound (the axial
    // profile: n = 1 + 0.5 z), then one at x = 1, where they fail.
    std::string input;
    // 5002 lines in all: z from 0 to 4999, the failing point, and one more good point. The first
    // block takes z = 0 to 4095; the failing point is in the second, so the 904 good points ahead
    // of it there must not be printed.
    for (int i = 0; i < 5000; ++i)
        input += "0,0," + std::to_string(i) + "\n";
    // The good point after the failing one must not appear either: evaluation does not go on
    // behind the fault.
    input += "1,0,0\n0,0,1\n";
    // Repeats the workbench's own block size. If that is changed, this number has to follow, and
    // the input must stay longer than one block and shorter than two.
    const std::size_t block = 4096; // eval_block_points
    // Two ways to end a process, by a crash and by exit(0), with the same demands on the rows
    // already out.
    struct Fault {
        const char *fixture;
        const char *err;
    };
    const Fault faults[] = {
        {"{f:grin_crash_eval}", "^grinprobe: error: eval: \\S*grin_crash_eval\\.(so|dll): " CRASHED " during eval at \\(1, 0, 0\\)\n$"},
        {"{f:grin_exit_call}", "^grinprobe: error: eval: \\S*grin_exit_call\\.(so|dll): the plug-in ended the process \\(exit code 0\\) during eval at \\(1, 0, 0\\)\n$"},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.fixture);
        // With n0 = 1 and a1 = 0.5 in the axial profile each number is exact in binary, which
        // allows the comparison below to use ==.
        const ProcessResult r = grinprobe({"eval", f.fixture, "--n0", "1", "--coef", "0.5,0,0,0,1", "--format", "csv"}, input);
        EXPECT_EQ(1, r.exit_code) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(f.err))) << "stderr:\n" << r.err;
        std::istringstream out(r.out);
        std::string line;
        // ASSERT, because an empty output would leave nothing to compare. Once it holds, r.out has
        // at least one character, and back() at the end is defined.
        ASSERT_TRUE(std::getline(out, line));
        EXPECT_EQ("x,y,z,n,ngradn_x,ngradn_y,ngradn_z", line);
        // Counts the rows and serves as the z the next row must have, so a missing, doubled or
        // swapped row fails at its own number.
        std::size_t rows = 0;
        for (; std::getline(out, line); ++rows) {
            // Row i: the point (0, 0, i), n = 1 + 0.5 i, n dn/dz = 0.5 n.
            const double z = static_cast<double>(rows), n = 1 + 0.5 * z;
            // Row 2, for example: z = 2, n = 1 + 0.5 * 2 = 2 and n dn/dz = 0.5 * 2 = 1, so
            // 0,0,2,2,0,0,1 is expected. A row cut off in the middle would not give the seven
            // numbers.
            const std::vector<double> want = {0, 0, z, n, 0, 0, 0.5 * n};
            ASSERT_EQ(want, grin::parse_list(line, 7)) << "row " << rows << ": " << line;
        }
        EXPECT_EQ(block, rows);
        // getline accepts a last line without its newline, so the loop alone would not notice that
        // the end was cut off.
        EXPECT_EQ('\n', r.out.back());
    }
}

std::string read_file(const std::string &path)
{
    // Binary, so pictures can be compared byte for byte. A file that cannot be opened gives an
    // empty string and no error; callers that compare two results have to make sure that there was
    // something to compare.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using testing_support::gone_soon;
using testing_support::number_in;

// What the plug-in starts ends with the run, and a worker with its parent:
// grinprobe ended (SIGTERM, SIGKILL; TerminateProcess) takes its worker
// and the worker's helper along, though the worker hangs without a timeout.
TEST(CliFaults, WhatThePluginStartedEndsWithTheRun)
{
    // Process numbers from an earlier run in the same folder would be taken for this run's, so the
    // files go first.
    std::remove("helper.pid");
    std::remove("worker.pid");
    // The plain case: the command finishes by itself, and the helper the plug-in started must not
    // live on after it.
    const ProcessResult r = grinprobe({"info", "{f:grin_fork_helper}"});
    EXPECT_EQ(0, r.exit_code) << r.err;
    // Zero stands for no number found. The ASSERT below stops there, since asking whether process
    // 0 is gone would say nothing about the helper.
    const unsigned long first_helper = number_in("helper.pid");
    ASSERT_NE(0u, first_helper);
    EXPECT_TRUE(gone_soon(first_helper)) << "helper " << first_helper << " outlived info";
#if defined(GRIN_UNDER_TSAN)
    // ThreadSanitizer runs a signal handler only where the thread calls into
    // its runtime: the worker, stuck in the plug-in's loop, never runs the
    // one that takes its group down when the parent dies.
    const std::vector<bool> ends = {false};
#else
    // false asks the process to end, true kills it. In the second case grinprobe can run no
    // clean-up of its own, so the worker must notice its parent's death by itself.
    const std::vector<bool> ends = {false, true};
#endif
    for (const bool hard : ends) {
        SCOPED_TRACE(hard ? "killed" : "terminated");
        std::remove("helper.pid");
        std::remove("worker.pid");
        // Started without waiting, because the test has to act while it runs. At x = 1 the fixture
        // hangs, as its row in the fault table shows, and --timeout 0 turns off the limit that
        // would otherwise end the call.
        testing_support::StartedProcess run(
            GRINPROBE_PATH, {"eval", expand("{f:grin_fork_helper}"), "--point", "1,0,0", "--timeout", "0"});
        // Both numbers are taken while the run is alive; once it has ended there would be no way
        // to tell a helper that was stopped from one that never started.
        const unsigned long worker = number_in("worker.pid"), helper = number_in("helper.pid");
        ASSERT_NE(0u, worker);
        ASSERT_NE(0u, helper);
        // Time for a run that does not hang to finish. Without the pause the check that the worker
        // is alive could pass for one that was just about to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(testing_support::process_alive(worker)); // hung, with no timeout
        run.terminate(hard);
        // grinprobe itself must be gone before its worker is looked for; the claim is about what
        // remains after it.
        run.wait();
        // gone_soon rather than a single look: the worker and its helper end a little after the
        // parent, not in the same instant.
        EXPECT_TRUE(gone_soon(worker)) << "worker " << worker << " outlived grinprobe";
        EXPECT_TRUE(gone_soon(helper)) << "helper " << helper << " outlived grinprobe";
    }
    // Leaves the folder as the next test expects it, the three started files included.
    std::remove("helper.pid");
    std::remove("worker.pid");
    std::remove("started.in");
    std::remove("started.out");
    std::remove("started.err");
}

// The picture never replaces a file the run reads, whatever name leads to
// it; and never one the shell's `>` would refuse.
TEST(CliFaults, ThePictureReplacesNeitherTheRunsInputsNorWhatTheShellWouldRefuse)
{
    // The copy's name no longer matches tolm_udg_sph, the evaluator info reports for the module.
    // The patterns want nothing but the --svg message, so the check of the picture's name has to
    // come before any complaint about the evaluator's.
    const std::string own = "own" + suffix;
    // copy_file throws if the target exists, as it would on a second run in the same folder.
    std::filesystem::remove(own);
    std::filesystem::copy_file(GRIN_MODULE_PATH, own);
    // Kept to show afterwards that the plug-in was not written over; a picture in its place would
    // almost surely have another size.
    const auto size = std::filesystem::file_size(own);
    // Six points for the three terms left free by --fix, n0, a2 and a4: the fit would go through,
    // so the picture's name is the one thing to refuse.
    std::ofstream("wanted.csv", std::ios::binary) << "r,n\n0,1.6\n0.5,1.59\n1,1.57\n1.5,1.54\n2,1.5\n2.5,1.45\n";
    std::vector<FaultCase> cases = {
        {"the plug-in itself", {"trace", own, "--fan", "3", "--svg", own}, 2, "",
         "^grinprobe: error: trace --svg: 'own\\.(so|dll)' is the plug-in this run loads; give the picture another name\n$", 5},
        {"the fit's data", {"fit", "{plugin}", "--data", "wanted.csv", "--k", "0.5", "--fix", "a1=0,a3=0", "--svg", "wanted.csv"}, 2, "",
         "^grinprobe: error: fit --svg: 'wanted\\.csv' is the data this run fits \\(--data\\); give the picture another name\n$", 5},
    };
#if !defined(_WIN32)
    // symlink fails if the name exists. The link points to the plug-in by a relative name, which
    // holds because both are in the same folder.
    std::remove("own-link.svg");
    ASSERT_EQ(0, symlink(own.c_str(), "own-link.svg"));
    // The message quotes the name the user typed, not the file behind it; the comparison has to be
    // made on the file the name leads to.
    cases.push_back({"the plug-in through a link", {"focus", own, "--svg", "own-link.svg"}, 2, "",
                     "^grinprobe: error: focus --svg: 'own-link\\.svg' is the plug-in this run loads", 5});
#endif
    run_fault_cases(cases);
    // Judged after all the rows, so it covers the direct name and the link together.
    EXPECT_EQ(size, std::filesystem::file_size(own));
#if !defined(_WIN32)
    // A 0444 file in a folder anyone may write to: `>` refuses it for a
    // user who may not write it, though a rename over it would work.
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
        // This part runs when the test is root, since root is needed to give the file away and to
        // start the workbench as another user.
        std::filesystem::create_directories("open");
        // 01777 & ~01000 is 0777: anyone may create and rename here, and there is no sticky bit. A
        // rename over the locked file would therefore succeed, which makes the refusal something
        // the workbench must decide for itself.
        chmod("open", 01777 & ~01000);
        std::ofstream("open/locked.svg") << "kept";
        // The file goes to the user the workbench will run as. Even its owner may not open it for
        // writing once the mode is 0444, while root could, so the run has to give up root first.
        ASSERT_EQ(0, chown("open/locked.svg", 65534, 65534));
        ASSERT_EQ(0, chmod("open/locked.svg", 0444));
        // setpriv drops the user, the group and the extra groups and then runs the workbench. The
        // module's path is written out because run_process does not expand placeholders.
        const ProcessResult r = run_process("/usr/bin/setpriv",
                                            {"--reuid=65534", "--regid=65534", "--clear-groups", GRINPROBE_PATH,
                                             "trace", GRIN_MODULE_PATH, "--fan", "3", "--svg", "open/locked.svg"},
                                            "");
        EXPECT_EQ(1, r.exit_code) << r.err;
        // Compared whole, not by pattern: the system's own reason must follow the file name, and
        // nothing else may be printed.
        EXPECT_EQ("grinprobe: error: trace: writing the picture: open/locked.svg: Permission denied\n", r.err);
        std::ifstream kept("open/locked.svg");
        std::string text;
        std::getline(kept, text);
        EXPECT_EQ("kept", text);
        // One entry, the locked file: a temporary written beside it and then abandoned would make
        // two.
        EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator("open"), std::filesystem::directory_iterator()));
    } else {
        std::cout << "[ SKIPPED  ] the 0444 file: needs root and setpriv to run as another user\n";
    }
    // Root's file through another user's link in a sticky folder: the
    // system refuses to follow it when fs.protected_symlinks is 1.
    std::ifstream protection("/proc/sys/fs/protected_symlinks");
    // Stays 0 where the file cannot be opened or read, and the branch below is then skipped.
    int protected_symlinks = 0;
    protection >> protected_symlinks;
    if (geteuid() == 0 && protected_symlinks == 1) {
        std::filesystem::create_directories("sticky");
        // Sticky and writable by all, like /tmp: the kind of folder for which the kernel applies
        // its rule about links.
        chmod("sticky", 01777);
        std::ofstream("secret.svg") << "root's";
        chmod("secret.svg", 0600);
        // Makes a second run possible, since symlink does not replace an existing name.
        std::remove("sticky/lens.svg");
        // The target of a relative link is resolved from the folder the link is in, so
        // ../secret.svg leads to the file made above.
        ASSERT_EQ(0, symlink("../secret.svg", "sticky/lens.svg"));
        // lchown changes the link and not the file behind it. The kernel follows a link in such a
        // folder if its owner is the user following it or the folder's owner; here root follows,
        // root owns the folder and 65534 owns the link, so root too is refused.
        ASSERT_EQ(0, lchown("sticky/lens.svg", 65534, 65534));
        // Run as root, who could write the target directly. That it must fail shows that the
        // picture is opened through the name as given, where the system's rule applies.
        const ProcessResult r = grinprobe({"trace", "{plugin}", "--fan", "3", "--svg", "sticky/lens.svg"});
        EXPECT_EQ(1, r.exit_code);
        EXPECT_TRUE(std::regex_search(r.err, std::regex("writing the picture: sticky/lens\\.svg: Permission denied\n$"))) << r.err;
        std::ifstream secret("secret.svg");
        std::string text;
        std::getline(secret, text);
        // The target still has its first line, so nothing was written through the link before the
        // error.
        EXPECT_EQ("root's", text);
    } else {
        std::cout << "[ SKIPPED  ] the link in a sticky folder: needs root and fs.protected_symlinks = 1 (it is "
                  << protected_symlinks << ")\n";
    }
#endif
}

// The environment for a child in a locale with a decimal comma: the
// machine's de_DE.UTF-8, or one made by localedef in a folder of ours.
// Windows: none; the fixture asks for German itself.
testing_support::Environment comma_locale()
{
#if defined(_WIN32)
    // An empty environment adds nothing for the child, and the same test can then run unchanged on
    // Windows.
    return {};
#else
    // LC_ALL overrides LANG and the single categories, so the child gets German numbers even where
    // the machine sets another locale.
    const testing_support::Environment german = {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}};
    // Asked with nullptr, setlocale only reports. The answer is copied because a later call may
    // overwrite the buffer it points to.
    const std::string had = std::setlocale(LC_NUMERIC, nullptr);
    // Setting the locale is the test for whether it is installed: the call returns null if it is
    // not and then changes nothing.
    const bool machine_has_it = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // Put back at once. With a decimal comma left on, the test's own C number conversions would
    // change, and with them the comparisons.
    std::setlocale(LC_NUMERIC, had.c_str());
    if (machine_has_it)
        return german;
    // An absolute path, so that it means the same folder to the child wherever that looks from.
    const std::string folder = (std::filesystem::current_path() / "locales").string();
    std::filesystem::create_directories(folder);
    // Made once and reused by later runs. Whether localedef succeeded is not asked here; the test
    // that uses the locale probes for the comma and skips if it is not there.
    if (!std::filesystem::exists(folder + "/de_DE.UTF-8"))
        run_process("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", folder + "/de_DE.UTF-8"}, "");
    testing_support::Environment made = german;
    // LOCPATH tells glibc to look for locales in this folder as well as naming de_DE.UTF-8, which
    // alone would not be found.
    made.push_back({"LOCPATH", folder});
    return made;
#endif
}

// A plug-in that adopts a German locale at load changes no byte of what
// the workbench writes: every output is the same as without the locale.
TEST(CliFaults, APluginThatAdoptsAGermanLocaleChangesNoByteOfOurs)
{
    const testing_support::Environment german = comma_locale();
    // Like grinprobe, with an environment added. An empty one gives the run to compare with.
    const auto run = [&](const std::vector<std::string> &args, const testing_support::Environment &env,
                         const std::string &input = "") {
        std::vector<std::string> expanded;
        for (const std::string &a : args)
            expanded.push_back(expand(a));
        return run_process(GRINPROBE_PATH, expanded, input, "", env);
    };
    // Shows whether the locale took effect at all: the fixture reports its decimal point, and what
    // a plug-in prints is relayed on standard error.
    const ProcessResult probe = run({"info", "{f:grin_locale}"}, german);
    // Without a comma both runs would be in the same locale and agree for nothing, so the test is
    // skipped and not passed.
    if (probe.err.find("decimal point ','") == std::string::npos)
        GTEST_SKIP() << "no locale with a decimal comma could be had here; the fixture said: " << probe.err;
    // The second member is the picture the command writes, or null if it writes none. Both runs of
    // a command use the same file name, because the name may appear in the output that is
    // compared.
    const std::vector<std::pair<std::vector<std::string>, const char *>> commands = {
        {{"trace", "{f:grin_locale}", "--fan", "3", "--svg", "locale.svg"}, "locale.svg"},
        {{"fit", "{f:grin_locale}", "--law", "luneburg", "--radius", "2", "--samples", "21", "--svg", "locale-fit.svg"}, "locale-fit.svg"},
        {{"check", "{f:grin_locale}", "--points", "20"}, nullptr},
        {{"eval", "{f:grin_locale}", "--format", "csv"}, nullptr},
        {{"eval", "{f:grin_locale}", "--point", "0.5,0,0.25"}, nullptr},
        {{"bench", "{f:grin_locale}", "--threads", "1", "--time", "0.01", "--format", "json"}, nullptr},
    };
    for (const auto &[args, picture] : commands) {
        SCOPED_TRACE(args[0]);
        // Each command gets the same line on standard input; the eval without --point is the one
        // that takes its points from there.
        const ProcessResult plain = run(args, {}, "0.5,0,0.25\n");
        // Read before the second run, which writes over the same file.
        const std::string plain_picture = picture ? read_file(picture) : "";
        const ProcessResult local = run(args, german, "0.5,0,0.25\n");
        EXPECT_EQ(plain.exit_code, local.exit_code) << local.err;
        if (args[0] == "bench") { // its figures vary from run to run: valid JSON is the test
            EXPECT_TRUE(nlohmann::json::accept(local.out)) << local.out;
        } else if (args[0] == "check") { // the threads check's calls and time vary
            const std::regex threads("\nthreads [^\n]*");
            // The line is removed from both texts and the rest is compared byte by byte. In the
            // pattern the newline before threads ties it to the start of a line.
            EXPECT_EQ(std::regex_replace(plain.out, threads, ""), std::regex_replace(local.out, threads, ""));
        } else {
            EXPECT_EQ(plain.out, local.out);
        }
        if (picture) {
            const std::string local_picture = read_file(picture);
            // Compared first because two sizes make a readable failure; the contents follow in an
            // EXPECT_TRUE, which does not print both pictures when they differ.
            EXPECT_EQ(plain_picture.size(), local_picture.size());
            EXPECT_TRUE(plain_picture == local_picture) << "the pictures differ";
            // Two pictures that were never written would be equal too. This asks for real SVG,
            // with its width written without a decimal comma.
            EXPECT_NE(std::string::npos, local_picture.find("width=\"960\"")) << local_picture.substr(0, 300);
            std::remove(picture);
        }
    }
}

// eval's CSV carries every bit, a NaN's sign included: check --against it
// is exact, at the profile's centre too.
TEST(CliFaults, EvalsCsvReadsBackExactlyForAgainst)
{
    // The output goes straight to the file. The points cover the centre, whose vector is NaN with
    // the sign set, an ordinary point, a NaN coordinate and one with a payload: the cases in which
    // text could lose bits.
    const ProcessResult eval = grinprobe({"eval", "{plugin}", "--point", "0,0,2", "--point", "3,4,10", "--point", "nan,0,0",
                                          "--point", "nan(0x1),1,1", "--format", "csv"},
                                         "", "round-trip.csv");
    ASSERT_EQ(0, eval.exit_code) << eval.err;
    // --points 10 is for the other checks; the against check takes its points from the file, so it
    // reports the four written there.
    run_fault_cases({{"against eval's own CSV", {"check", "{plugin}", "--points", "10", "--against", "round-trip.csv"}, 0,
                      "\nagainst +pass +all 4 results \\(n and n grad n\\) bit for bit those of 'round-trip\\.csv'\n", "", 10}});
    std::remove("round-trip.csv");
}

// A module for another machine is named as that, not "No such file".
TEST(CliFaults, AModuleOfAnotherMachineIsNamedSo)
{
    const std::string foreign = "foreign" + suffix;
    // Zeros up to 256 bytes, into which just the fields that identify a module are written. It
    // could not be loaded on any machine, so the message must come from reading the header.
    std::string header(256, '\0');
#if defined(_WIN32)
    // A DOS header begins with MZ, and the four bytes at 0x3c give the offset of the PE header,
    // here 0x40.
    header[0] = 'M';
    header[1] = 'Z';
    header[0x3c] = 0x40;
    // The length is given because the signature ends in two NUL bytes, which a std::string made
    // from the bare literal would drop.
    header.replace(0x40, 4, std::string("PE\0\0", 4));
    const unsigned machine = sizeof(void *) == 8 ? 0x14c : 0x8664; // the other x86
    // The machine field follows the four signature bytes, low byte first: 0x8664 is stored as 0x64
    // at 0x44 and 0x86 at 0x45.
    header[0x44] = static_cast<char>(machine & 0xff);
    header[0x45] = static_cast<char>(machine >> 8);
    const char *named = "is a Windows DLL for (32-bit x86|x86-64); this grinprobe is a (64-bit x86-64|32-bit x86) program";
#else
    // The literal is split because E is a hex digit and "\x7fE" would be read as one escape. After
    // the magic come 2 for a 64-bit file, 1 for little-endian and 1 for the format's version,
    // seven bytes in all.
    header.replace(0, 7, "\x7f" "ELF\x02\x01\x01");
    // The file type is the 16-bit field at offset 16 and the machine the one at 18. Both are
    // little-endian, so writing the low byte is enough for values below 256.
    header[16] = 3;   // a shared object
    header[18] = static_cast<char>(183); // aarch64
    const char *named = "is a 64-bit ELF file for 64-bit ARM \\(aarch64\\); this grinprobe is a 64-bit x86-64 program";
#endif
    std::ofstream(foreign, std::ios::binary) << header;
    // The pattern is built in a temporary string, which lives until the end of this full
    // statement. The row keeps only the pointer, so it must not be stored in a variable and run
    // later.
    run_fault_cases({{"another machine's module", {"info", foreign}, 2, "",
                      (std::string("^grinprobe: error: loading plug-in: foreign\\.(so|dll): ") + named).c_str(), 5}});
    std::remove(foreign.c_str());
}

// Over a range of r that is wide already, no wider one is asked for.
TEST(CliFaults, AnIllConditionedFitOverAWideRangeAsksForPointsSpreadOverIt)
{
    {
        // The braces close the file before the fit reads it.
        std::ofstream file("wide.csv", std::ios::binary);
        file << "r,n\n";
        // Ten points between r = 0 and 9. Beside the one at a million they lie practically on a
        // single spot, so five free terms cannot be told apart.
        for (int i = 0; i < 10; ++i)
            file << i << "," << 1.6 - 1e-13 * i * i << "\n";
        file << "1000000,1.5\n";
    }
    // The usual advice for crowded data, to measure over a wider range, would be wrong here: the
    // range is 0 to 1e6 already. The pattern wants the range stated and an even spread
    // recommended.
    run_fault_cases({{"r at 0 to 9 and at 1e6", {"fit", "{plugin}", "--data", "wide.csv", "--k", "0.5"}, 2, "",
                      "^grinprobe: error: fit: 'wide\\.csv': the points do not determine the free terms [^\n]*, with every r from 0 to 1e\\+06; hold terms with --fix or spread the points more evenly over r, which they leave mostly empty\n$", 5}});
    std::remove("wide.csv");
}

#if !defined(_WIN32)
// The workbench's own work is not the plug-in's: points that come slowly
// through a FIFO, a picture of 20000 rays.  Neither is a hang.
TEST(CliFaults, TheWorkbenchsOwnWorkIsNeverTimed)
{
    // mkfifo fails on an existing name, so one left by a run that was stopped is removed.
    std::remove("slow.fifo");
    ASSERT_EQ(0, mkfifo("slow.fifo", 0600));
    // Opening a FIFO to write waits until someone reads it, and a reader waits for data: the
    // workbench has it open for 1.5 s, three times its timeout of 0.5 s, before the first byte
    // comes. None of that time is spent in the plug-in.
    std::thread writer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::ofstream("slow.fifo") << "1,0,0\n";
    });
    const ProcessResult slow = grinprobe({"eval", "{plugin}", "--points", "slow.fifo", "--format", "csv", "--timeout", "0.5"});
    // Joined before the results are looked at: a std::thread destroyed while still joinable ends
    // the whole test program.
    writer.join();
    std::remove("slow.fifo");
    EXPECT_EQ(0, slow.exit_code) << slow.err;
    EXPECT_TRUE(std::regex_search(slow.out, std::regex("\n1,0,0,\\S+\n$"))) << slow.out;
    // Sixty seconds, because the work may be slow and the point is that it is not cut at half a
    // second. With CSV on standard output the line about the picture goes to standard error.
    run_fault_cases({{"a picture of 20000 rays", {"trace", "{plugin}", "--fan", "20000", "--svg", "big.svg", "--timeout", "0.5", "--format", "csv"}, 0,
                      "^ray,", "^wrote big\\.svg\n$", 60, "", {"big.svg"}}});
    std::remove("big.svg");
}
#endif

// "Did anything change?": the same points through another plug-in or
// against eval's CSV.  The CSV's numbers are the worked example's exact
// bits (n0 1.5, coef 0.01,0,0,0,0.1 at (3, 4, 10)), then n one ulp off.
TEST(CliCheck, AgainstAnotherPluginOrItsResults)
{
    {
        // Two files that differ in one digit of n, closed by the end of the block before they are
        // read.
        std::ofstream same("same.csv", std::ios::binary), off("off.csv", std::ios::binary);
        // The header eval itself prints, so the files look like results saved from an earlier run.
        const char *const header = "x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n";
        // Hexadecimal numbers fix the bits of each result. In the second file the last digit of n
        // is c instead of d, the neighbouring double, which is the smallest difference there can
        // be.
        same << header << "3,4,10,0x1.8cccccccccccdp+0,0x1.30be0ded288cfp-7,0x1.9652bd3c36114p-7,0\n";
        off << header << "3,4,10,0x1.8ccccccccccccp+0,0x1.30be0ded288cfp-7,0x1.9652bd3c36114p-7,0\n";
    }
    // The profile for which the file's numbers were worked out. The results depend on it, so the
    // rows that read the files must pass it; the others use the default one.
    const std::string profile_n0 = "1.5", profile_coef = "0.01,0,0,0,0.1";
    // Ten points are asked for, yet the file rows speak of one result: with a CSV the points
    // compared are the file's. The results are held to their bits, not to a tolerance, so one ulp
    // is enough for exit 1.
    run_cases({
        {"itself", {"check", "{plugin}", "--points", "100", "--against", "{plugin}"}, 0,
         "\nagainst +pass +all 100 results \\(n and n grad n\\) bit for bit those of '", ""},
        {"another profile's plug-in", {"check", "{plugin}", "--points", "100", "--against", "{axial}"}, 1,
         "\nagainst +FAIL +100 of 100 results differ in their bits from those of '[^']*grin_axial\\.(so|dll)', by up to \\d+ ulp; first at \\([^)]*\\): here n 0x", ""},
        {"the same results in a file", {"check", "{plugin}", "--n0", profile_n0, "--coef", profile_coef, "--points", "10", "--against", "same.csv"}, 0,
         "\nagainst +pass +the one result \\(n and n grad n\\) bit for bit those of 'same\\.csv'\n", ""},
        {"one ulp off in a file", {"check", "{plugin}", "--n0", profile_n0, "--coef", profile_coef, "--points", "10", "--against", "off.csv"}, 1,
         "\nagainst +FAIL +1 of 1 results differ in their bits from those of 'off\\.csv', by up to 1 ulp; first at \\(3, 4, 10\\): here n 0x1\\.8cccccccccccdp\\+0, [^\n]*there n 0x1\\.8ccccccccccccp\\+0, ", ""},
        {"a file that is missing", {"check", "{plugin}", "--against", "nothing.csv"}, 2, "",
         "^grinprobe: error: check --against: cannot open 'nothing\\.csv'\n$"},
        {"an unloadable plug-in", {"check", "{plugin}", "--points", "10", "--against", "{text}"}, 2, "",
         "^grinprobe: error: loading plug-in: \\S*not_a_library"},
    });
}

// The correct module passes far from the origin, the box about its centre.
TEST(CliCheck, TheModulePassesFarFromTheOrigin)
{
    // The centre is at z = 1/k: 1/0.001 = 1000 in the middle of 990 to 1010, and 1/0.0004 = 2500
    // in the middle of 2490 to 2510. Far out, neighbouring doubles are further apart, and a
    // gradient check that took no account of that would blame a correct plug-in.
    run_cases({
        {"1000 away", {"check", "{plugin}", "--coef", "0,-0.00025,0,0.000001,0.001", "--box", "-10,-10,990,10,10,1010"}, 0,
         "\ngradient +pass [\\s\\S]*all (8|9) checks passed\n$", ""},
        {"2500 away", {"check", "{plugin}", "--coef", "0,-0.00025,0,0.000001,0.0004", "--box", "-10,-10,2490,10,10,2510"}, 0,
         "\ngradient +pass [\\s\\S]*all (8|9) checks passed\n$", ""},
        {"a timeout of none", {"check", "{plugin}", "--points", "20", "--timeout", "0"}, 0, "all (8|9) checks passed\n$", ""},
        {"a negative timeout", {"check", "{plugin}", "--timeout", "-1"}, 2, "", USAGE_AFTER("check --timeout: expected a number of seconds, 0 or more, found '-1'")},
    });
}

// check demands finite numbers where eval passes a NaN point through: eval shows what the plug-in
// does with it, while a check over a box without finite corners could not say anything.
TEST(CliCheck, RefusesBadBoxesCountsAndSeeds)
{
    // The limits are tried just outside: 18446744073709551616 is 2^64, one more than a 64-bit seed
    // can hold, and 10000001 is one ray too many. A box must be larger than zero in each
    // direction, so equal corners are refused like reversed ones.
    run_cases({
        {"box upside down", {"check", "{plugin}", "--box", "1,-1,-1,-1,1,1"}, 2, "", USAGE_AFTER("check --box: the lower corner must lie below the upper one in x, found 1 and -1")},
        {"flat box", {"check", "{plugin}", "--box", "-1,-1,0,1,1,0"}, 2, "", "check --box: the lower corner must lie below the upper one in z"},
        {"five numbers", {"check", "{plugin}", "--box", "0,0,0,1,1"}, 2, "", "check --box: expected 6 comma-separated numbers, found 5"},
        {"infinite box", {"check", "{plugin}", "--box", "-inf,0,0,1,1,1"}, 2, "", "check --box: item 1 of 6: expected a finite number, found '-inf'"},
        {"no points", {"check", "{plugin}", "--points", "0"}, 2, "", "check --points: expected a whole number from 1 to 1000000, found '0'"},
        {"a fan beyond ten million rays", {"trace", "{plugin}", "--fan", "10000001"}, 2, "", "trace --fan: expected a whole number from 1 to 10000000, found '10000001'"},
        {"a fraction of a point", {"check", "{plugin}", "--points", "2.5"}, 2, "", "check --points: expected a whole number"},
        {"negative count", {"check", "{plugin}", "--points", "-3"}, 2, "", "check --points: expected a whole number"},
        {"seed too large", {"check", "{plugin}", "--seed", "18446744073709551616"}, 2, "", "check --seed: expected a whole number from 0 to 18446744073709551615"},
        {"NaN n0", {"check", "{plugin}", "--n0", "nan"}, 2, "", USAGE_AFTER("check --n0: expected a finite number, found 'nan'")},
        {"infinite coefficient", {"check", "{plugin}", "--coef", "0,inf,0,0,1"}, 2, "", "check --coef: item 2 of 5: expected a finite number, found 'inf'"},
    });
}

// Most rows must be refused before a ray is traced: exit 2 and no table. The last few are runs
// that start. A ray that could not be followed gives the table and exit 1, while a ray that is
// totally reflected is a valid answer and gives 0.
TEST(CliTrace, ValidatesTheElementTheRaysAndTheStep)
{
    // Some numbers: the ball's axis is 4 long, so a step of 1e-7 needs 4e7 steps, while 1e8 shared
    // by 20 rays allows 5e6 each. Eight steps for four rays leave 2 each. With n = -0.5 + r^2
    // about z = 2 the index reaches 0 at r = 0.7071, so z = 1.2929, and the last valid point lies
    // just before it.
    run_cases({
        {"zero step", {"trace", "{plugin}", "--step", "0"}, 2, "", USAGE_AFTER("trace --step: expected a number greater than 0, found '0'")},
        {"negative step", {"trace", "{plugin}", "--step", "-0.01"}, 2, "", "trace --step: expected a number greater than 0, found '-0.01'"},
        {"step with garbage", {"trace", "{plugin}", "--step", "1e-3x"}, 2, "", "trace --step: expected a number, found '1e-3x'"},
        {"ball of radius 0", {"trace", "{plugin}", "--ball", "0"}, 2, "", "trace --ball: expected a number greater than 0, found '0'"},
        {"ball of NaN radius", {"trace", "{plugin}", "--ball", "nan"}, 2, "", "trace --ball: expected a finite number, found 'nan'"},
        {"ball of infinite radius", {"trace", "{plugin}", "--ball", "inf"}, 2, "", "trace --ball: expected a finite number, found 'inf'"},
        {"ball about a centre at infinity", {"trace", "{plugin}", "--ball", "2", "--coef", "0,-0.025,0,0,0"}, 2, "", USAGE_AFTER("trace --ball: a ball is centred on the profile's centre \\(0, 0, 1/k\\), and k = 0 puts that at infinity")},
        {"default ball without a centre", {"trace", "{plugin}", "--coef", "0,-0.025,0,0,0"}, 2, "", "trace: no --ball R or --lens T,C1,C2,SD, and the default ball is centred"},
        {"lens with three numbers", {"trace", "{plugin}", "--lens", "1,0.1,-0.1"}, 2, "", "trace --lens: expected 4 comma-separated numbers, found 3"},
        {"lens of no thickness", {"trace", "{plugin}", "--lens", "0,0.1,-0.1,1"}, 2, "", USAGE_AFTER("trace --lens: lens thickness 0 is not positive")},
        {"lens of no aperture", {"trace", "{plugin}", "--lens", "1,0.1,-0.1,-1"}, 2, "", "trace --lens: lens semi-diameter -1 is not positive"},
        {"lens wider than its surface's sphere", {"trace", "{plugin}", "--lens", "1,0.5,-0.5,3"}, 2, "", USAGE_AFTER("trace --lens: \\S")},
        {"lens with NaN curvature", {"trace", "{plugin}", "--lens", "1,nan,0,1"}, 2, "", "trace --lens: item 2 of 4: expected a finite number, found 'nan'"},
        {"ball and lens", {"trace", "{plugin}", "--ball", "1", "--lens", "1,0,0,1"}, 2, "", USAGE_AFTER("trace --ball, --lens: one element at a time, not both")},
        {"fan of none", {"trace", "{plugin}", "--fan", "0"}, 2, "", "trace --fan: expected a whole number from 1 to"},
        {"fan of a fraction", {"trace", "{plugin}", "--fan", "3.5"}, 2, "", "trace --fan: expected a whole number"},
        {"fan and a ray", {"trace", "{plugin}", "--fan", "3", "--from", "0,0,-1", "--dir", "0,0,1"}, 2, "", "trace --fan, --from: a fan or one ray, not both"},
        {"a ray without a direction", {"trace", "{plugin}", "--from", "0,0,-1"}, 2, "", "trace --from: needs --dir dx,dy,dz too"},
        {"a direction without a start", {"trace", "{plugin}", "--dir", "0,0,1"}, 2, "", "trace --dir: needs --from x,y,z too"},
        {"zero direction", {"trace", "{plugin}", "--from", "0,0,-1", "--dir", "0,0,0"}, 2, "", USAGE_AFTER("trace --dir: ray direction 0,0,0 has no length")},
        {"NaN start", {"trace", "{plugin}", "--from", "0,nan,-1", "--dir", "0,0,1"}, 2, "", "trace --from: item 2 of 3: expected a finite number, found 'nan'"},
        {"angle of 90 degrees", {"trace", "{plugin}", "--angle", "90"}, 2, "", USAGE_AFTER("trace --angle: 90 degrees would not travel towards \\+z: need \\|angle\\| < 90")},
        {"angle on a single ray", {"trace", "{plugin}", "--angle", "5", "--from", "0,0,-1", "--dir", "0,0,1"}, 2, "", "trace --angle: tilts a fan"},
        {"outside index of zero", {"trace", "{plugin}", "--outside", "0"}, 2, "", "trace --outside: expected a number greater than 0, found '0'"},
        {"empty picture name", {"trace", "{plugin}", "--svg", ""}, 2, "", "trace --svg: expected a file name, found nothing"},
        {"picture in a missing folder", {"trace", "{plugin}", "--fan", "3", "--svg", "no-such-folder/lens.svg"}, 1, anything, R"re(^grinprobe: error: [\s\S]*no-such-folder/lens\.svg)re"},
        // the step, the tolerance, the budget and the threads
        {"step too small to move a point", {"trace", "{plugin}", "--step", "1e-300"}, 2, "", USAGE_AFTER("trace --step: step 1e-300 is too small [^\n]*the smallest usable step is 5\\.8[0-9]e-11")},
        {"fixed step beyond the run's steps", {"trace", "{plugin}", "--fan", "20", "--step", "1e-7"}, 2, "", "trace --step: step 1e-07 needs about 4e\\+07 steps [^\n]*--max-steps 100000000 is for the whole run, shared by 20 rays"},
        {"tolerance and a fixed step", {"trace", "{plugin}", "--tol", "1e-8", "--step", "0.01"}, 2, "", USAGE_AFTER("trace --tol, --step: --tol adjusts the step, --step fixes it")},
        {"tolerance too fine", {"trace", "{plugin}", "--tol", "1e-15"}, 2, "", "trace --tol: 1e-15 rad is outside 1e-14 to 0\\.1 \\(rounding sets the floor\\)"},
        {"no threads", {"trace", "{plugin}", "--threads", "0"}, 2, "", "trace --threads: expected a whole number from 1 to 256"},
        {"no steps", {"trace", "{plugin}", "--max-steps", "0"}, 2, "", "trace --max-steps: expected a whole number from 1 to"},
        {"lens without a profile centre", {"trace", "{plugin}", "--lens", "1,0.1,-0.1,2", "--coef", "0,0,0,0,0"}, 2, "", USAGE_AFTER("trace --lens: k = 0 puts the profile's centre at infinity[^\n]*give --coef a small k")},
        // rays that could not be traced: a table with the reason, exit 1 and one line
        {"index vanishing on the path", {"trace", "{plugin}", "--n0", "-0.5", "--coef", "0,1,0,0,0.5", "--from", "0,0,-4", "--dir", "0,0,1"}, 1,
         "invalid index[^\n]*n = [^\n]* at \\(0, 0, 1\\.2928\\d*\\)", "^grinprobe: error: trace: 1 of 1 ray could not be traced: 1 invalid index[^\n]*\n$"},
        {"the run's steps spent", {"trace", "{plugin}", "--fan", "4", "--max-steps", "8"}, 1,
         "step limit[^\n]*its limit is 2", "^grinprobe: error: trace: 4 of 4 rays could not be traced: 4 step limit"},
        {"answers are not failures", {"trace", "{plugin}", "--fan", "3", "--outside", "2.5"}, 0, "3 rays: 1 ok, 2 total internal reflection", ""},
    });
}

// The refusals name the value and the limit it breaks, which depends on the element: the ball's
// radius 2, or the lens's semi-diameter. Where a figure cannot be had, the report says none with
// the reason and still prints the others.
TEST(CliFocus, RefusesABeamTheElementCannotTakeNamingTheValue)
{
    // Two rows are chosen by arithmetic. At height 1.875 on a ball of radius 2 the sine of
    // incidence is 0.9375 = 1.5 / 1.6, exactly the critical angle from outside index 1.6 into 1.5.
    // In the crossing lens each surface has radius 2.5 and a sag of 2.5 - 1.5 = 1 at height 2,
    // together 2 against a thickness of 1.
    run_cases({
        {"sample ball", {"focus", "{plugin}"}, 0, R"re(\neffective focal length +2\.41017[\s\S]*\nlongitudinal spherical aberration\n)re", ""},
        {"aperture of zero", {"focus", "{plugin}", "--aperture", "0"}, 2, "", USAGE_AFTER("focus --aperture: expected a number greater than 0, found '0'")},
        {"negative aperture", {"focus", "{plugin}", "--aperture", "-1"}, 2, "", "focus --aperture: expected a number greater than 0, found '-1'"},
        {"aperture beyond the ball", {"focus", "{plugin}", "--aperture", "2.5"}, 2, "", USAGE_AFTER("focus --aperture: aperture 2\\.5 exceeds the element's radius 2\n")},
        {"aperture beyond the lens", {"focus", "{plugin}", "--lens", "1,0.1,-0.1,1.5", "--aperture", "1.6"}, 2, "", "focus --aperture: aperture 1\\.6 exceeds the element's semi-diameter 1\\.5\n"},
        {"pupil of none", {"focus", "{plugin}", "--pupil", "0"}, 2, "", USAGE_AFTER("focus --pupil: expected a whole number from 1 to 1000, found '0'")},
        {"pupil of one ray", {"focus", "{plugin}", "--pupil", "1"}, 2, "", USAGE_AFTER("focus --pupil: pupil 1 is not between 3 and 1000: a grid of 1 x 1 holds one ray, which define no spot, best focus or wavefront; the smallest that does is 3 x 3\n")},
        {"pupil of four rays at one height", {"focus", "{plugin}", "--pupil", "2"}, 2, "", "focus --pupil: pupil 2 is not between 3 and 1000: a grid of 2 x 2 holds four rays at one height, [\\s\\S]*the smallest that does is 3 x 3\n"},
        {"the smallest pupil", {"focus", "{plugin}", "--pupil", "3"}, 0, "\\(9 rays\\)[\\s\\S]*\nspot at best focus +rms 0\\.\\d+", ""},
        {"a linear term: no paraxial limit", {"focus", "{plugin}", "--coef", "1e-7,-0.025,0,0,0.5", "--pupil", "5"}, 0,
         "\neffective focal length  none: no paraxial limit \\(a1 \u2260 0\\)\n[\\s\\S]*\nbest focus +z = 4\\.1[\\s\\S]*\n1\\.8 +4\\.04\\d+ +none\n", ""},
        {"a marginal ray at the critical angle", {"focus", "{plugin}", "--n0", "1.5", "--coef", "0,0,0,0,0.5", "--outside", "1.6", "--aperture", "1.875", "--pupil", "5"}, 1,
         "\nnumerical aperture      none: the marginal ray \\(height 1\\.875\\): total internal reflection", "did not reach the image: [\\s\\S]*total internal reflection"},
        {"absurd pupil", {"focus", "{plugin}", "--pupil", "100000"}, 2, "", "focus --pupil: expected a whole number from 1 to 1000, found '100000'"},
        {"wavelength of zero", {"focus", "{plugin}", "--wavelength", "0"}, 2, "", USAGE_AFTER("focus --wavelength: expected a number greater than 0, found '0'")},
        {"negative wavelength", {"focus", "{plugin}", "--wavelength", "-0.5"}, 2, "", "focus --wavelength: expected a number greater than 0, found '-0.5'"},
        {"field of 90 degrees", {"focus", "{plugin}", "--field", "90"}, 2, "", USAGE_AFTER("focus --field: 90 degrees would not travel towards \\+z: need \\|angle\\| < 90")},
        {"field beyond", {"focus", "{plugin}", "--field", "-120"}, 2, "", "focus --field: -120 degrees would not travel towards \\+z"},
        {"tolerance too loose", {"focus", "{plugin}", "--tol", "0.5"}, 2, "", USAGE_AFTER("focus --tol: 0\\.5 rad is outside 1e-14 to 0\\.1")},
        {"ball and lens", {"focus", "{plugin}", "--ball", "1", "--lens", "1,0,0,1"}, 2, "", USAGE_AFTER("focus --ball, --lens: one element at a time, not both")},
        {"ball without a centre", {"focus", "{plugin}", "--coef", "0,-0.025,0,0,0"}, 2, "", "focus: no --ball R or --lens T,C1,C2,SD, and the default ball is centred"},
        {"lens whose surfaces cross", {"focus", "{plugin}", "--lens", "1,0.4,-0.4,2"}, 2, "", "focus --lens: lens surfaces cross"},
        {"outside index of zero", {"focus", "{plugin}", "--outside", "0"}, 2, "", "focus --outside: expected a number greater than 0, found '0'"},
        {"empty picture name", {"focus", "{plugin}", "--svg", ""}, 2, "", "focus --svg: expected a file name, found nothing"},
        {"picture", {"focus", "{plugin}", "--pupil", "5", "--svg", "focus.svg"}, 0, "\nwrote focus\\.svg\n$", ""},
        {"picture in a missing folder", {"focus", "{plugin}", "--pupil", "5", "--svg", "no-such-folder/focus.svg"}, 1, anything, R"re(^grinprobe: error: focus: writing the picture: [\s\S]*no-such-folder/focus\.svg)re"},
        // A beam tilted 40 degrees over the whole of a lens: part of it
        // passes beside the lens or meets its rim.  The figures still print.
        {"beam partly beside the lens", {"focus", "{plugin}", "--lens", "1.5,0.2,-0.2,1.8", "--coef", "0,0,0,0,0.01", "--aperture", "1.8", "--field", "40"}, 1,
         R"re(\nrays +\d+ of \d+ did not reach the image: [\s\S]*missed[\s\S]*\nspot at best focus )re",
         R"re(^grinprobe: error: focus: rays of the beam \d+ of \d+ did not reach the image: [\s\S]*missed)re"},
    });
}

// Where a refusal suggests a value, another row uses it: aperture 0.86 and a grid of 13 must then
// work, and the 65 named for the coarse grid is the size chosen when --pupil is left out. A change
// in sampling has to keep these pairs in step. Some rows also write image.svg, which is read at
// the end.
TEST(CliImage, ImagesWhatTheRaysSampleAndRefusesWhatTheyCannot)
{
    // The sample ball at 0.3 of its radius: 0.1 waves RMS, well sampled.
    run_cases({
        // (Patterns short: std::regex recurses once a character.)
        {"sample ball at a small aperture", {"image", "{plugin}", "--aperture", "0.6"}, 0,
         "\nStrehl ratio +0\\.6\\d* at best focus\n", ""},
        {"the MTF table", {"image", "{plugin}", "--aperture", "0.6", "--format", "csv"}, 0,
         "^frequency,tangential,sagittal,diffraction_limit\n0,1,1,1\n", ""},
        // The default beam of the sample ball is many waves deep: geometric.
        {"a wavefront too steep for any FFT", {"image", "{plugin}"}, 2, "",
         "^grinprobe: error: image --aperture: the wavefront's slope, up to \\d+ waves per pupil radius, needs an FFT pupil of \\d+ samples across, more than the 256 this takes: the image is geometric here \\(a smaller aperture flattens the wavefront\\); --aperture 0\\.86 can be imaged\n$"},
        {"the aperture it names", {"image", "{plugin}", "--aperture", "0.86"}, 0, "\nStrehl ratio ", ""},
        // Without --pupil the grid is the one the wavefront needs: a glass
        // ball at half its radius is too steep for 21 x 21.
        {"a grid chosen for the wavefront", {"image", "{plugin}", "--n0", "1.5", "--coef", "0,0,0,0,0.5", "--aperture", "1"}, 0,
         "\nbeam +parallel to the axis, semi-diameter 1, pupil grid 65 x 65 \\(\\d+ rays, the grid the wavefront needs\\)", ""},
        {"and that grid given and too coarse", {"image", "{plugin}", "--n0", "1.5", "--coef", "0,0,0,0,0.5", "--aperture", "1", "--pupil", "21"}, 2, "",
         "^grinprobe: error: image --pupil: [^\n]* of the 21 x 21 pupil grid, [^\n]*; a grid of 65 samples it\n$"},
        {"a grid too coarse for the wavefront", {"image", "{plugin}", "--aperture", "0.78", "--pupil", "9"}, 2, "",
         "^grinprobe: error: image --pupil: the wavefront changes by up to 0\\.5\\d* waves between neighbouring rays of the 9 x 9 pupil grid, too steep for its phase to be sampled \\(less than half a wave\\); a grid of 13 samples it\n$"},
        {"the grid it names", {"image", "{plugin}", "--aperture", "0.78", "--pupil", "13"}, 0, "\nStrehl ratio ", ""},
        {"a grid too small for the terms", {"image", "{plugin}", "--aperture", "0.6", "--pupil", "5"}, 2, "",
         USAGE_AFTER("image --pupil: the cell centres of the 5 x 5 pupil grid do not fix the 37 Noll Zernike terms; give --pupil 8 or more")},
        {"the Fringe terms need a finer one", {"image", "{plugin}", "--aperture", "0.6", "--pupil", "8", "--zernike", "fringe"}, 2, "",
         "image --pupil: [^\n]* do not fix the 37 Fringe Zernike terms; give --pupil 9 or more"},
        {"unknown set of terms", {"image", "{plugin}", "--zernike", "zemax"}, 2, "", USAGE_AFTER("image --zernike: expected noll or fringe, found 'zemax'")},
        {"a table image has not", {"image", "{plugin}", "--table", "lens"}, 2, "",
         USAGE_AFTER("image --table: image has no table 'lens'; it has mtf, spot, wavefront, psf, zernike, through-focus, lsa\n")},
        {"a table focus has not", {"focus", "{plugin}", "--table", "psf"}, 2, "",
         USAGE_AFTER("focus --table: focus has no table 'psf'; it has spot, wavefront, lsa\n")},
        {"a mistyped table", {"focus", "{plugin}", "--table", "wavefrnt"}, 2, "",
         USAGE_AFTER("focus --table: focus has no table 'wavefrnt' \\(did you mean wavefront\\?\\); it has spot, wavefront, lsa\n")},
        {"a table is CSV", {"image", "{plugin}", "--table", "psf", "--format", "json"}, 2, "",
         USAGE_AFTER("image --table: writes its table as CSV: give --format csv, or no --format\n")},
        {"aperture beyond the ball", {"image", "{plugin}", "--aperture", "2.5"}, 2, "", USAGE_AFTER("image --aperture: aperture 2\\.5 exceeds the element's radius 2\n")},
        {"an element that does not focus", {"image", "{plugin}", "--n0", "1", "--coef", "0,0,0,0,0.5", "--aperture", "0.6"}, 1, "",
         "^grinprobe: error: image: the beam has no image to make: [^\n]+ \\(rays: all \\d+ reached the image\\); focus shows what the element does\n$"},
        // A beam tilted 2 degrees over the whole of a small lens: rays at the
        // rim are vignetted; the rest make the image, and the exit is 1.
        {"beam partly vignetted", {"image", "{plugin}", "--n0", "1.5", "--coef", "0,0,0,0,0.01", "--lens", "1,0.05,-0.05,0.4", "--aperture", "0.4", "--field", "2"}, 1,
         R"re(\nrays +\d+ of \d+ did not reach the image: [^\n]*vignetted[\s\S]*\nStrehl ratio +0\.99\d* at best focus\n)re",
         R"re(^grinprobe: error: image: rays of the beam \d+ of \d+ did not reach the image: [^\n]*vignetted[^\n]*; the figures leave them out\n$)re"},
        {"picture", {"image", "{plugin}", "--aperture", "0.6", "--svg", "image.svg"}, 0, "\nwrote image\\.svg\n$", ""},
        {"picture, json clean", {"image", "{plugin}", "--aperture", "0.6", "--svg", "image.svg", "--format", "json"}, 0, "^\\{\"plugin\"", "^wrote image\\.svg\n$"},
        {"picture in a missing folder", {"image", "{plugin}", "--aperture", "0.6", "--svg", "no-such-folder/image.svg"}, 1, anything,
         R"re(^grinprobe: error: image: writing the picture: [\s\S]*no-such-folder/image\.svg)re"},
    });
    // The text's parts, searched one by one.
    const std::string text = grinprobe({"image", "{plugin}", "--aperture", "0.6", "--zernike", "fringe"}).out;
    // Plain searches, not one regex over the whole report. The rows beginning 11 and 9 are the
    // same aberration, primary spherical with n = 4 and m = 0, which has number 11 in the Noll
    // order and 9 in the Fringe order.
    for (const char *part : {"\nNoll Zernike terms, waves (349 rays; ", "\n11  4  0    0.063", " spherical\n",
                             "\nFringe Zernike terms, waves", "\n9   4   0    0.14", "\nMTF at tenths of the cutoff, cycles/mm (",
                             "\nthrough focus (depth of focus \u00b1"})
        EXPECT_NE(std::string::npos, text.find(part)) << part << " in\n" << text;
    // The MTF rows at tenths of the cutoff 2 NA' / lambda (NA' the rim's
    // sine at the reference sphere), beside the limit (2/pi)(phi - cos phi
    // sin phi) there, to the digits printed.
    const double na = std::stod(text.substr(text.find("NA' = ") + 6));
    // The wavelength of 0.5876 is in micrometres; times 1e-3 it is in millimetres, so the cutoff
    // comes out in cycles per millimetre like the table's first column.
    const double cutoff = 2 * na / (0.5876e-3);
    // Finds the section first and then the end of its heading line. The words diffraction limit
    // and the newline are 18 characters, so reading starts at the first row of numbers.
    std::istringstream rows(text.substr(text.find("diffraction limit\n", text.find("\nMTF at tenths")) + 18));
    for (int tenths = 0; tenths <= 10; ++tenths) {
        SCOPED_TRACE(tenths);
        // The two compared values start at -1, which no row may contain: if the table ends early
        // the reads leave them alone and the comparison fails. The tangential and sagittal values
        // are read just to get past them.
        double frequency = -1, tangential, sagittal, limit = -1;
        rows >> frequency >> tangential >> sagittal >> limit;
        // phi = acos(s) runs from pi/2 at zero frequency to 0 at the cutoff. The limit is then 1
        // at s = 0, about 0.391 at s = 0.5, where phi is pi/3, and 0 at s = 1.
        const double s = tenths / 10.0, phi = std::acos(s);
        // The tolerances here and below allow for the few digits the table prints, not for an
        // error in the calculation; cutoff itself comes from a printed aperture.
        EXPECT_NEAR(frequency, s * cutoff, 5e-5 * cutoff);
        EXPECT_NEAR(limit, 2 / std::acos(-1.0) * (phi - std::cos(phi) * std::sin(phi)), 5e-4);
    }
    // The file was written by rows of the table above, so this part depends on their having run in
    // the same folder.
    std::ifstream svg("image.svg", std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as the
    // declaration of a function.
    const std::string picture((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
    EXPECT_EQ(0u, picture.find("<?xml"));
    for (const char *part : {"PSF at best focus, log scale", "MTF at best focus", "Zernike terms (Noll)", "Through focus"})
        EXPECT_NE(std::string::npos, picture.find(part)) << part;
    // Seven is the length of "</svg>\n". The last such tag must sit at the very end, so a picture
    // cut off in writing fails here.
    EXPECT_EQ(picture.size() - 7, picture.rfind("</svg>\n"));
}

TEST(CliTolerance, JudgesPartsWithinTolerancesAndRefusesImpossibleOnes)
{
    // The sample ball at 0.25 of its radius, a few trials on a small grid.
    const std::vector<std::string> run = {"tolerance", "{plugin}", "--aperture", "0.5", "--pupil", "9",
                                          "--tolerances", "n0=0.0005,a2=2e-4,k=0.01,radius=0.005"};
    // Adds options to the common command and returns the whole argument list. run is captured by
    // reference and copied inside, so the calls do not affect each other.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = run;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // The impossible tolerances are found by going to the end of the range: 2 - 2 = 0 for the
    // radius, 2 - 0.6 = 1.4 under an aperture of 1.5, 0.5 - 0.5 = 0 for k. A front curvature of
    // 0.2 + 0.9 = 1.1 means a radius of 0.91, too small for a lens of semi-diameter 1.
    run_cases({
        {"text", with({"--trials", "20"}), 0,
         "\nsensitivity: [^\n]*\n[^\n]*Strehl ratio first\n[\\s\\S]*\ntrials 0 to 19 \\(20\\), seed 1[\\s\\S]*\nyield: ", ""},
        {"picture", with({"--trials", "20", "--svg", "tolerance.svg"}), 0, "\nwrote tolerance\\.svg\n$", ""},
        {"no tolerances", {"tolerance", "{plugin}", "--aperture", "0.5"}, 2, "",
         USAGE_AFTER("tolerance --tolerances: give the \\+-D of each parameter that is off")},
        {"a radius through zero", {"tolerance", "{plugin}", "--tolerances", "radius=2"}, 2, "",
         USAGE_AFTER("tolerance --tolerances: radius: radius = 0 is no ball; give a smaller tolerance")},
        {"a ball narrower than the beam", {"tolerance", "{plugin}", "--aperture", "1.5", "--tolerances", "radius=0.6"}, 2, "",
         USAGE_AFTER("tolerance --tolerances: radius: at radius = 1\\.4: aperture 1\\.5 exceeds the element's radius 1\\.4")},
        {"k through zero", {"tolerance", "{plugin}", "--tolerances", "k=0.5"}, 2, "",
         "tolerance --tolerances: k: 0\\.5 \\+- 0\\.5 reaches k = 0"},
        {"crossing surfaces", {"tolerance", "{plugin}", "--lens", "1,0.2,-0.2,1", "--coef", "0,0,0,0,0.01", "--tolerances", "c1=0.9"}, 2, "",
         "tolerance --tolerances: t, c1, c2: at t = 1, c1 = 1\\.1, c2 = -0\\.2: lens semi-diameter 1 "},
        {"a lens has no radius", {"tolerance", "{plugin}", "--lens", "1,0.2,-0.2,1", "--coef", "0,0,0,0,0.01", "--tolerances", "radius=0.1"}, 2, "",
         "tolerance --tolerances: radius is not a parameter of a lens \\(it has t, c1, c2\\)"},
        {"a name twice", {"tolerance", "{plugin}", "--tolerances", "n0=1e-3,n0=2e-3"}, 2, "", "tolerance --tolerances: n0 is given twice"},
        {"a negative range", {"tolerance", "{plugin}", "--tolerances", "a2=-1e-3"}, 2, "", "tolerance --tolerances: a2: expected a range D >= 0"},
        {"an unknown name", {"tolerance", "{plugin}", "--tolerances", "sd=0.1"}, 2, "", "expected NAME=D with NAME one of n0, "},
        {"efl needs a limit", {"tolerance", "{plugin}", "--tolerances", "n0=1e-3", "--criterion", "efl"}, 2, "",
         USAGE_AFTER("tolerance --limit: --criterion efl needs a limit: --limit 0\\.01 ")},
        {"an unknown distribution", {"tolerance", "{plugin}", "--tolerances", "n0=1e-3", "--distribution", "gauss"}, 2, "",
         "tolerance --distribution: expected uniform or normal, found 'gauss'"},
        {"no trials", {"tolerance", "{plugin}", "--tolerances", "n0=1e-3", "--trials", "0"}, 2, "", "tolerance --trials: expected a whole number from 1 "},
        // The sample ball's default beam is many waves deep: no Strehl ratio.
        {"a geometric image", {"tolerance", "{plugin}", "--tolerances", "n0=1e-3"}, 2, "",
         "^grinprobe: error: tolerance --criterion strehl: the nominal part's image is geometric, [^\n]*; give a smaller --aperture, or judge by --criterion wavefront\n$"},
    });
    // Shards concatenate to the single run, the header only in the first.
    const std::string whole = grinprobe(with({"--format", "csv", "--trials", "12", "--seed", "5"})).out;
    // Trials 0 to 4 here and 5 to 11 in the next run make up the twelve of the whole. The seed is
    // the same in all three, and this run uses one thread, so neither the split nor the number of
    // threads may change a trial.
    const std::string first = grinprobe(with({"--format", "csv", "--trials", "5", "--seed", "5", "--threads", "1"})).out;
    const std::string second = grinprobe(with({"--format", "csv", "--trials", "7", "--first-trial", "5", "--seed", "5"})).out;
    // Also guards the comparison below: three empty outputs would satisfy it.
    EXPECT_EQ(0u, whole.find("trial,d_n0,d_a2,d_k,d_radius,n0,a1,a2,a3,a4,k,radius,efl,"));
    // Byte for byte, so the second part must come without a header and each trial's errors must
    // depend on the seed and its own number, not on how many were drawn before it in that process.
    EXPECT_EQ(whole, first + second);
    // The picture comes from the row above with --svg tolerance.svg.
    std::ifstream svg("tolerance.svg", std::ios::binary);
    const std::string picture((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
    for (const char *part : {"Sensitivity: each tolerance alone", "k \u00b10.01", "The trials' Strehl ratio, limit dashed",
                             "yield "})
        EXPECT_NE(std::string::npos, picture.find(part)) << part;
}

// Speeds differ from machine to machine, so the table's shape is tested and not its numbers: one
// row for one thread and one for two. The time is kept at 0.02 s, since the longest allowed would
// be 10 s.
TEST(CliBench, MeasuresAndRefusesBadSettings)
{
    run_cases({
        {"two threads", {"bench", "{plugin}", "--threads", "2", "--time", "0.02"}, 0, R"re(\nthreads +evaluations/s +ns/call\n1 +\S+ +\S+\n2 +\S+ +\S+\n)re", ""},
        {"no threads", {"bench", "{plugin}", "--threads", "0"}, 2, "", USAGE_AFTER("bench --threads: expected a whole number from 1 to 256, found '0'")},
        {"no time", {"bench", "{plugin}", "--time", "0"}, 2, "", "bench --time: expected a number greater than 0, found '0'"},
        {"too long", {"bench", "{plugin}", "--time", "11"}, 2, "", "bench --time: expected at most 10 seconds, found '11'"},
    });
}

// ---- JSON for programs: parsed, never matched by its layout ---------------------------

using Json = nlohmann::json;

// One successful run and the places in its document worth checking. Keys that are not listed are
// not looked at, so a new key breaks no row.
struct JsonCase {
    const char *name;
    std::vector<std::string> args;
    // JSON pointer -> the value there; a value of "<array N>", "<object>" or "<number>"
    // asks only for the kind (and size) of what is there.
    std::vector<std::pair<const char *, Json>> expect;
};

// ASSERT returns from this function, so the first run that fails or does not parse also ends the
// rows after it. Wrong values are EXPECTs and are gathered.
void run_json_cases(const std::vector<JsonCase> &cases)
{
    for (const JsonCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = grinprobe(c.args);
        // The cases are successful runs; standard error is shown on failure but otherwise not
        // judged.
        ASSERT_EQ(0, r.exit_code) << r.err;
        Json doc;
        ASSERT_NO_THROW(doc = Json::parse(r.out)) << r.out;
        // Looks up one place after the other, with the pointer as the trace, since a bare value in
        // a failure would not say where it was found.
        for (const auto &[pointer, want] : c.expect) {
            SCOPED_TRACE(pointer);
            // A JSON pointer such as /points/0/n goes through keys and zero-based indices in turn.
            const Json::json_pointer at(pointer);
            // Asked first because at() throws for a missing place, which would hide the name of
            // the missing key behind an exception.
            ASSERT_TRUE(doc.contains(at)) << r.out;
            const Json &got = doc.at(at);
            // rfind with position 0 tests for a prefix without searching further. Since these
            // words stand for kinds, a string in a document that really read "<object>" could not
            // be asked for.
            if (want.is_string() && want.get<std::string>().rfind("<array ", 0) == 0) {
                ASSERT_TRUE(got.is_array()) << got;
                // "<array " is seven characters long, so the number starts at 7: "<array 25>"
                // gives "25>", and stoul stops at the bracket.
                EXPECT_EQ(std::stoul(want.get<std::string>().substr(7)), got.size()) << got;
            } else if (want == "<object>") {
                EXPECT_TRUE(got.is_object()) << got;
            } else if (want == "<number>") {
                EXPECT_TRUE(got.is_number()) << got;
            } else {
                // The library compares numbers by value across integer and floating point, so a 2
                // in a row matches 2.0 in the document.
                EXPECT_EQ(want, got);
            }
        }
    }
}

TEST(CliJson, EveryCommandWritesADocumentWithItsKeys)
{
    // The tag needs its length of 4, or the string would end before its NUL. JSON has no NaN, so
    // the vector at the centre is null, with the text beside it. In the fit row k is the last
    // coefficient and equals 1 / 0.5 = 2 for a law of radius 0.5.
    run_json_cases({
        {"info", {"info", "{plugin}", "--format", "json"},
         {{"/evaluator", "tolm_udg_sph"}, {"/type_tag", std::string("GRN\0", 4)}}},
        {"eval: what the plug-in gives at its centre is null, with its text beside it",
         {"eval", "{plugin}", "--point", "0,0,2", "--format", "json"},
         {{"/profile/n0", 1.6},
          {"/profile/coef", Json::array({0, -0.025, 0, 0, 0.5})},
          {"/points/0/xyz", Json::array({0, 0, 2})},
          {"/points/0/n", 1.6},
          {"/points/0/ngradn", Json::array({nullptr, nullptr, nullptr})},
          {"/points/0/ngradn_text", Json::array({"-nan", "-nan", "-nan"})}}},
        {"eval: finite results have no text beside them",
         {"eval", "{plugin}", "--n0", "1.5", "--coef", "0.01,0,0,0,0.1", "--point", "3,4,10", "--format", "json"},
         {{"/points/0/n", 1.55}, {"/points/0/ngradn/2", 0}, {"/points/0", "<object>"}}},
        {"check", {"check", "{plugin}", "--points", "50", "--format", "json"},
         {{"/points", 50},
          {"/seed", 1},
          {"/box", Json::array({-1, -1, -1, 1, 1, 1})},
          {"/checks/0/check", "gradient"},
          {"/checks/0/passed", true},
          {"/checks/0/worst_point", "<array 3>"},
          {"/passed", true}}},
        {"trace", {"trace", "{plugin}", "--fan", "3", "--format", "json"},
         {{"/element/kind", "ball"},
          {"/element/radius", 2},
          {"/profile/n0", 1.6},
          {"/outside_index", 1},
          {"/step/mode", "adjusted"},
          {"/step/tolerance", 1e-9},
          {"/rays", "<array 3>"},
          {"/rays/1/status", "ok"},
          {"/rays/1/reason", nullptr},
          {"/rays/1/direction", "<array 3>"}}},
        {"focus", {"focus", "{plugin}", "--format", "json"},
         {{"/principal_planes", "<object>"},
          {"/lsa", "<array 11>"},
          {"/lsa/10/height", 1.8},
          {"/spot/best", "<object>"},
          {"/wavefront/wavelength", 0.5876}}},
        {"image", {"image", "{plugin}", "--aperture", "0.6", "--format", "json"},
         {{"/element/kind", "ball"},
          {"/beam/aperture", 0.6},
          {"/beam/pupil_grid", 21},
          {"/rays/failed", "<object>"},
          {"/wavelength", 0.5876},
          {"/wavefront/reference_sphere", "<object>"},
          {"/image_grid", "<object>"},
          {"/zernike", "<array 37>"},
          {"/zernike/10/j", 11},
          {"/zernike/10/n", 4},
          {"/zernike/10/m", 0},
          {"/diffraction_focus", "<object>"},
          {"/mtf/0/frequency", 0},
          {"/mtf/0/diffraction_limit", 1},
          {"/encircled_energy/0/fraction", 0},
          {"/through_focus", "<array 25>"}}},
        {"tolerance", {"tolerance", "{plugin}", "--aperture", "0.5", "--pupil", "9", "--tolerances", "n0=1e-3,radius=0",
                       "--trials", "3", "--format", "json"},
         {{"/element/kind", "ball"},
          {"/tolerances/n0", 1e-3},
          {"/nominal/strehl", "<number>"},
          {"/sensitivity", "<array 2>"},
          {"/sensitivity/1/parameter", "radius"},
          {"/sensitivity/1/effect", 0},
          {"/sensitivity/0/minus/efl", "<number>"},
          {"/trials", "<array 3>"},
          {"/trials/2/trial", 2},
          {"/trials/0/errors/radius", 0},
          {"/trials/0/coef", "<array 5>"},
          {"/trials/0/geometry/radius", 2},
          {"/summary/strehl/p98", "<number>"},
          {"/yield/criterion", "strehl"},
          {"/yield/limit", 0.8},
          {"/yield/interval", "<array 2>"}}},
        {"bench", {"bench", "{plugin}", "--threads", "1", "--time", "0.02", "--format", "json"},
         {{"/evaluations", "<array 1>"},
          {"/evaluations/0/threads", 1},
          {"/trace", "<object>"},
          // --threads holds for every measure, not only the evaluations'
          {"/fan/rates", "<array 1>"},
          {"/focus/threads", 1},
          {"/image/threads", 1},
          {"/tolerance/threads", 1}}},
        {"fit: the block as the other commands take it, k last",
         {"fit", "{plugin}", "--law", "fisheye", "--radius", "0.5", "--outside", "1.33", "--fix", "a1=0,a3=0", "--format", "json"},
         {{"/law", Json::object({{"name", "fisheye"}, {"radius", 0.5}, {"outside", 1.33}})},
          {"/profile/coef", "<array 5>"},
          {"/profile/coef/0", 0},
          {"/profile/coef/2", 0},
          {"/profile/coef/4", 2},
          {"/points", 1001}}},
    });
    // Finite results carry no "_text" sibling.
    const Json doc = Json::parse(grinprobe({"eval", "{plugin}", "--point", "3,4,10", "--format", "json"}).out);
    // Looks for the absence of a key, which the rows above cannot express: they only name what has
    // to be there.
    EXPECT_FALSE(doc.at("points").at(0).contains("ngradn_text")) << doc;
}

// One schema: every document opens with the plug-in and its evaluator,
// then, where the command has them, the element, the profile (an object)
// and the outside index, in that order and under those names.
TEST(CliJson, EveryDocumentOpensWithThePluginThenTheElementAndProfile)
{
    // Three openings of growing length. info knows no profile, eval, check and bench have no
    // element, and the commands that trace rays have both.
    const std::vector<std::string> plugin_only{"plugin", "evaluator"};
    const std::vector<std::string> with_profile{"plugin", "evaluator", "profile"};
    const std::vector<std::string> with_element{"plugin", "evaluator", "element", "profile", "outside_index"};
    // The expected opening decides how many keys are compared, so keys further down in a document
    // are free to change.
    const struct {
        std::vector<std::string> args;  // before --format json
        std::vector<std::string> opening; // the first keys, in order
    } cases[] = {
        {{"info", "{plugin}"}, plugin_only},
        {{"eval", "{plugin}", "--point", "1,2,3"}, with_profile},
        {{"check", "{plugin}", "--points", "10"}, with_profile},
        {{"bench", "{plugin}", "--threads", "1", "--time", "0.01"}, with_profile},
        {{"trace", "{plugin}", "--lens", "2,0.4,-0.3,1.5", "--fan", "3"}, with_element},
        {{"focus", "{plugin}", "--lens", "2,0.4,-0.3,1.5", "--aperture", "0.8", "--pupil", "5"}, with_element},
        {{"image", "{plugin}", "--aperture", "0.5"}, with_element},
        {{"tolerance", "{plugin}", "--aperture", "0.5", "--pupil", "9", "--tolerances", "n0=1e-3", "--trials", "2"},
         with_element},
        {{"design", "{plugin}", "--ball", "2", "--efl", "2.6", "--vary", "n0", "--aperture", "1", "--pupil", "5"},
         with_element},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = c.args;
        // Added here once, so that the table shows just the settings that matter to a command.
        args.insert(args.end(), {"--format", "json"});
        const ProcessResult r = grinprobe(args);
        ASSERT_EQ(0, r.exit_code) << r.err;
        // ordered_json keeps the keys in the order of the text; the plain json type sorts them by
        // name and would make the comparison meaningless.
        const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(r.out);
        std::vector<std::string> opening;
        // Collects no more keys than are expected. A document with fewer gives a shorter list,
        // which the comparison then reports.
        for (const auto &item : doc.items())
            if (opening.size() < c.opening.size())
                opening.push_back(item.key());
        EXPECT_EQ(c.opening, opening) << r.out.substr(0, 300);
        // The path has to appear as it was given, not made absolute or otherwise rewritten.
        EXPECT_EQ(GRIN_MODULE_PATH, doc.at("plugin").get<std::string>());
        EXPECT_EQ("tolm_udg_sph", doc.at("evaluator").get<std::string>());
        if (doc.contains("profile")) {
            // Four polynomial coefficients and k last, the same five numbers that --coef takes.
            EXPECT_EQ(5u, doc.at("profile").at("coef").size());
            EXPECT_FALSE(doc.contains("n0")) << "the profile is one object, not keys at the top";
        }
        // The lens rows pass --lens 2,0.4,-0.3,1.5, thickness first, then the two curvatures and
        // the semi-diameter; the kind has to be asked for because the other elements are balls.
        if (doc.contains("element") && doc.at("element").at("kind") == "lens") {
            // A lens's surfaces: one key for both, front first.
            EXPECT_EQ(Json::array({0.4, -0.3}), Json(doc.at("element").at("curvatures")));
            EXPECT_FALSE(doc.at("element").contains("front_curvature"));
        }
    }
}

#if !defined(_WIN32)
// Whatever bytes a path holds, the document is strict UTF-8 JSON: a byte
// that is not UTF-8 becomes U+FFFD, a control character an escape.
TEST(CliJson, APathWithAnyBytesStillGivesValidJson)
{
    // One byte that can never occur in UTF-8 and one control character, both legal in a POSIX file
    // name.
    const std::string dir = std::string("odd\xff\x1b[31m dir");
    std::filesystem::create_directories(dir);
    // The odd bytes are in the folder and the file keeps its name, because the evaluator is looked
    // up under the file's name.
    const std::string copy = dir + "/tolm_udg_sph" + suffix;
    // Overwrites, so that the test can be repeated in a folder that already has the copy.
    std::filesystem::copy_file(GRIN_MODULE_PATH, copy, std::filesystem::copy_options::overwrite_existing);
    for (const char *command : {"info", "eval", "check"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args{command, copy, "--format", "json"};
        // Without a point eval would turn to standard input, which is empty here, and refuse to
        // run.
        if (std::string(command) == "eval")
            args.insert(args.end(), {"--point", "1,2,3"});
        if (std::string(command) == "check")
            args.insert(args.end(), {"--points", "10"});
        const ProcessResult r = grinprobe(args);
        ASSERT_EQ(0, r.exit_code) << r.err;
        Json doc;
        ASSERT_NO_THROW(doc = Json::parse(r.out)) << r.out; // strict UTF-8
        const std::string path = doc.at("plugin").get<std::string>();
        // U+FFFD is EF BF BD in UTF-8. The control character is lost neither in writing nor in
        // parsing: after the parse it is a real escape byte again.
        EXPECT_NE(std::string::npos, path.find("odd\xef\xbf\xbd\x1b[31m dir/")) << path;
        // Looks at the raw output, where the same character must be written as a JSON escape.
        EXPECT_EQ(std::string::npos, r.out.find('\x1b')) << "a raw escape character in the output";
    }
}

// A file name is someone else's bytes: an escape sequence in the plug-in's
// path reaches the terminal as \xHH text in every text header and error.
TEST(CliText, APathWithAnEscapeSequenceIsPrintedEscaped)
{
    // A colour sequence in a folder name; the file below keeps the module's own name so that it
    // still loads.
    const std::string dir = std::string("red\x1b[31m dir");
    std::filesystem::create_directories(dir);
    const std::string copy = dir + "/tolm_udg_sph" + suffix;
    std::filesystem::copy_file(GRIN_MODULE_PATH, copy, std::filesystem::copy_options::overwrite_existing);
    // Commands with a text header of their own, each with small settings to keep it quick, and one
    // run that fails, since an error line quotes the path as well.
    const std::vector<std::vector<std::string>> runs = {
        {"info", copy},
        {"eval", copy, "--point", "1,2,3"},
        {"check", copy, "--points", "10"},
        {"fit", copy, "--law", "luneburg", "--radius", "2"},
        {"focus", copy, "--pupil", "5"},
        {"image", copy, "--aperture", "0.5"},
        {"tolerance", copy, "--aperture", "0.5", "--pupil", "9", "--tolerances", "n0=1e-3", "--trials", "2"},
        {"eval", dir + "/missing" + suffix, "--point", "1,2,3"}, // an error names the path too
    };
    for (const std::vector<std::string> &args : runs) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const ProcessResult r = grinprobe(args);
        // Both streams together, because the path appears on one or the other depending on how the
        // run ends. The exit code is not judged: the last run is meant to fail.
        const std::string all = r.out + r.err;
        EXPECT_EQ(std::string::npos, all.find('\x1b')) << "a raw escape character reached the terminal";
        // Absence of the raw byte alone would also be satisfied by leaving the path out, so the
        // escaped form has to be there.
        EXPECT_NE(std::string::npos, all.find("red\\x1B[31m dir/")) << all;
    }
}

#endif

TEST(CliFit, FitsLawsAndDataAndPrintsTheBlockForHostAndCommandLine)
{
    {
        // n = 1.6 - 0.025 r^2 + 0.001 r^4 at r = 0, 0.25, ..., 2
        std::ofstream file("radial.csv", std::ios::binary);
        // Seventeen significant digits are enough to read a double back unchanged; with the
        // stream's usual six the data would no longer follow the polynomial closely enough for the
        // fit to find it.
        file.precision(17);
        file << "# measured\nr,n\n";
        // Nine points, r from 0 to 8 * 0.25 = 2, for five free terms. The row wants 1.6, -0.025
        // and 0.001 back, each also accepted as the same value a little below.
        for (int i = 0; i <= 8; ++i) {
            const double r = 0.25 * i;
            file << r << "," << 1.6 - 0.025 * r * r + 0.001 * r * r * r * r << "\n";
        }
    }
    {
        // n = 1.5 - 0.01 r^2 about (0, 0, -4), at points on the axis and beside it
        std::ofstream file("points.csv", std::ios::binary);
        file.precision(17);
        file << "x,y,z,n,weight\n";
        // Two points at each distance, one beside the centre and one below it on the axis: 2 * 9 =
        // 18 points with r up to 4, the figures the report must give. Their weights differ, but
        // both follow the same law, so the weights must not move the result.
        for (int i = 0; i <= 8; ++i) {
            const double r = 0.5 * i;
            file << r << ",0,-4," << 1.5 - 0.01 * r * r << ",1\n" << "0,0," << -4 - r << "," << 1.5 - 0.01 * r * r << ",2\n";
        }
    }
    // The second data set belongs with --k -0.25, as 1 / -0.25 = -4 is the centre's z. In the
    // first row the index at the centre is 1.41, the square root of 2 of the Luneburg law, and k =
    // 0.5 follows from its radius of 2.
    run_cases({
        {"a law, even, text", {"fit", "{plugin}", "--law", "luneburg", "--radius", "2", "--fix", "a1=0,a3=0"}, 0,
         R"re(^plug-in +\S+ \(tolm_udg_sph\)\nwanted +Luneburg law [^\n]*R 2, N 1: 1001 samples on \[0, R\]\nfitted +n0, a2, a4 \(held: a1 = 0, a3 = 0\)\n\nn0 +1\.41\d+\na1 +0\na2 +-\S+\na3 +0\na4 +\S+\nk +0\.5\n\nrms +\S+[^\n]*\nmax +\S+ at r = \S+\ncondition +\S+\n\narguments +--n0 1\.41\d+ --coef 0,-\S+,0,\S+,0\.5\n$)re", ""},
        {"r,n data, csv", {"fit", "{plugin}", "--data", "radial.csv", "--k", "0.5", "--format", "csv"}, 0,
         R"re(^n0,a1,a2,a3,a4,k,rms,max,at,points,condition\n(1\.6|1\.59999999)\d*,\S+,-0\.02(5|49999)\d*,\S+,(0\.001|0\.00099999)\d*,0\.5,\S+,\S+,\S+,9,\S+\n$)re", ""},
        {"x,y,z data about a centre below, weighted", {"fit", "{plugin}", "--data", "points.csv", "--k", "-0.25", "--fix", "a1=0,a3=0,a4=0"}, 0,
         R"re(\nwanted +points\.csv: 18 points, r from 0 to 4\n[\s\S]*\nn0 +(1\.5|1\.49999999)\d*\n[\s\S]*\na2 +-(0\.01|0\.0099999999)\d*\n[\s\S]*\nk +-0\.25\n)re", ""},
        {"with a picture", {"fit", "{plugin}", "--law", "luneburg", "--radius", "2", "--samples", "101", "--svg", "fit.svg"}, 0, "\nwrote fit\\.svg\n$", ""},
        {"with a picture, json clean", {"fit", "{plugin}", "--law", "luneburg", "--radius", "2", "--svg", "fit.svg", "--format", "json"}, 0, "^\\{[^\n]*\\}\n$", "^wrote fit\\.svg\n$"},
    });
    // Written by the last of the rows above, the one with JSON on standard output, over the
    // picture of the row before it.
    std::ifstream svg("fit.svg", std::ios::binary);
    const std::string picture((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
    // Searched piece by piece: a regex over the whole file overflows the stack.
    EXPECT_EQ(0u, picture.find("<?xml"));
    // The closing tag is part of the text, so the title must end there and hold no more than this.
    EXPECT_NE(std::string::npos, picture.find(">Luneburg law for radius 2, fitted by the profile</text>"));
    EXPECT_NE(std::string::npos, picture.find(">residual"));
    EXPECT_EQ(picture.size() - 7, picture.rfind("</svg>\n"));
}

TEST(CliFit, RefusesBadInputNamingTheItem)
{
    {
        // Each stream is a temporary that ends with its statement, so the files are complete
        // before the first run. Two points are too few for the five terms of a full fit.
        std::ofstream("two.csv", std::ios::binary) << "r,n\n0,1.5\n1,1.4\n";
        // Six points of which three have weight 0. With a4 held four terms are free, so there
        // would be enough points by count, but just three that say anything.
        std::ofstream("weights.csv", std::ios::binary) << "r,n,weight\n0,1.5,1\n0.5,1.45,0\n1,1.4,1\n1.5,1.3,0\n2,1.2,1\n2.5,1,0\n";
        std::ofstream("negative.csv", std::ios::binary) << "r,n\n0,1.5\n-1,1.4\n";
        // A list of points without results: the coordinates are fine, and the missing column n has
        // to be named.
        std::ofstream("no-index.csv", std::ios::binary) << "x,y,z\n0,0,1\n";
    }
    // Arguments that contradict each other or lack a partner come with the usage lines or at least
    // the option's name; faults in the data name the file and, where there is one, the line. The
    // one row with exit 1 has a good fit and a picture that cannot be written.
    run_cases({
        {"neither data nor a law", {"fit", "{plugin}"}, 2, "", USAGE_AFTER("fit --data, --law: give --data FILE or --law luneburg\\|fisheye --radius R")},
        {"data and a law", {"fit", "{plugin}", "--data", "two.csv", "--law", "luneburg", "--radius", "1", "--k", "1"}, 2, "", "^grinprobe: error: fit --data, --law: data or a law, not both"},
        {"an unknown law", {"fit", "{plugin}", "--law", "airy", "--radius", "1"}, 2, "", USAGE_AFTER("fit --law: expected luneburg or fisheye, found 'airy'")},
        {"a law without its radius", {"fit", "{plugin}", "--law", "fisheye"}, 2, "", "^grinprobe: error: fit --law: needs --radius R"},
        {"radius 0", {"fit", "{plugin}", "--law", "luneburg", "--radius", "0"}, 2, "", "^grinprobe: error: fit --radius: expected a number greater than 0, found '0'"},
        // r^-4 of a tiny radius is no double: refused, not printed as inf.
        {"a radius too small for the block", {"fit", "{plugin}", "--law", "luneburg", "--radius", "1e-300"}, 2, "", "^grinprobe: error: fit: the law: the fitted block has no finite value \\(a\\d = -?inf\\) for r up to 1e-300; give lengths in a larger unit\n$"},
        {"negative radius", {"fit", "{plugin}", "--law", "luneburg", "--radius", "-2"}, 2, "", "^grinprobe: error: fit --radius: expected a number greater than 0, found '-2'"},
        {"a radius for data", {"fit", "{plugin}", "--data", "two.csv", "--k", "1", "--radius", "2"}, 2, "", "^grinprobe: error: fit --radius: belongs to a --law"},
        {"k = 0", {"fit", "{plugin}", "--law", "luneburg", "--radius", "2", "--k", "0"}, 2, "", USAGE_AFTER("fit --k: expected a non-zero curvature, found '0'")},
        {"data without k", {"fit", "{plugin}", "--data", "two.csv"}, 2, "", USAGE_AFTER("fit --data: needs --k K")},
        {"an unknown term held", {"fit", "{plugin}", "--law", "luneburg", "--radius", "2", "--fix", "a1=0,a5=0"}, 2, "", USAGE_AFTER("fit --fix: expected NAME=VALUE with NAME one of n0, a1, a2, a3, a4, found 'a5=0'")},
        {"k held", {"fit", "{plugin}", "--law", "luneburg", "--radius", "2", "--fix", "k=1"}, 2, "", "fit --fix: expected NAME=VALUE"},
        {"every term held", {"fit", "{plugin}", "--law", "luneburg", "--radius", "2", "--fix", "n0=1,a1=0,a2=0,a3=0,a4=0"}, 2, "", USAGE_AFTER("fit --fix: holds every term, so nothing is left to fit")},
        {"a term held twice", {"fit", "{plugin}", "--law", "luneburg", "--radius", "2", "--fix", "a1=0,a1=1"}, 2, "", "fit --fix: a1 is held twice"},
        {"a held value not finite", {"fit", "{plugin}", "--law", "luneburg", "--radius", "2", "--fix", "a2=nan"}, 2, "", "fit --fix: a2: expected a finite number, found 'nan'"},
        {"a profile given", {"fit", "{plugin}", "--law", "luneburg", "--radius", "2", "--n0", "1.5"}, 2, "", USAGE_AFTER("fit --n0: fit finds n0 and the coefficients")},
        {"an even number of samples", {"fit", "{plugin}", "--law", "luneburg", "--radius", "2", "--samples", "1000"}, 2, "", "fit --samples: expected an odd number"},
        {"data from standard input", {"fit", "{plugin}", "--data", "-", "--k", "1"}, 2, "", USAGE_AFTER("fit --data: expected a file, not standard input \\('-'\\): save the data to a file and give its name")},
        {"no such data file", {"fit", "{plugin}", "--data", "no-such.csv", "--k", "1"}, 2, "", "^grinprobe: error: fit: --data: cannot open 'no-such\\.csv': \\S"},
        {"fewer points than free terms", {"fit", "{plugin}", "--data", "two.csv", "--k", "1"}, 2, "", "^grinprobe: error: fit: 'two\\.csv': 2 points for 5 free terms \\(n0, a1, a2, a3, a4\\): give more points or hold terms with --fix\n$"},
        {"too few points weigh anything", {"fit", "{plugin}", "--data", "weights.csv", "--k", "1", "--fix", "a4=0"}, 2, "", "^grinprobe: error: fit: 'weights\\.csv': 3 points with a weight above 0 for 4 free terms"},
        {"a negative r", {"fit", "{plugin}", "--data", "negative.csv", "--k", "1"}, 2, "", "^grinprobe: error: fit: negative\\.csv:3: r: expected a distance of 0 or more, found '-1'\n$"},
        {"no index column", {"fit", "{plugin}", "--data", "no-index.csv", "--k", "1"}, 2, "", "^grinprobe: error: fit: no-index\\.csv:1: no column 'n'"},
        {"picture in a missing folder", {"fit", "{plugin}", "--law", "luneburg", "--radius", "2", "--svg", "no-such-folder/fit.svg"}, 1, anything, "^grinprobe: error: fit: writing the picture: no-such-folder/fit\\.svg: "},
    });
}

#if !defined(_WIN32)
// A full disk is never a silent success.
TEST(CliOutput, AFailedWriteOfStandardOutputIsAnError)
{
    // Both kinds of output: results that come from a run with the plug-in and texts the program
    // has ready, which are just as easily lost.
    const std::vector<std::vector<std::string>> calls = {
        {"info", "{plugin}"},
        {"eval", "{plugin}", "--point", "3,4,10"},
        {"check", "{plugin}", "--points", "20"},
        {"fit", "{plugin}", "--law", "luneburg", "--radius", "2"},
        {"--help"},
        {"--version"},
    };
    for (const std::vector<std::string> &args : calls) {
        SCOPED_TRACE(args[0]);
        // Writes to /dev/full fail with "No space left on device". Output is buffered, so the
        // failure may not show before the last flush; the program has to look at that one too
        // before it chooses its exit code.
        const ProcessResult r = grinprobe(args, "", "/dev/full");
        EXPECT_EQ(1, r.exit_code);
        // From ^ to $: one line, and the system's reason in it.
        EXPECT_TRUE(std::regex_search(r.err, std::regex("^grinprobe: error: writing standard output: No space left on device\n$")))
            << r.err;
    }
}

// The picture goes where the name leads: through a link to its target, to a
// device as it is; the link and the device stay what they were.
TEST(CliOutput, ThePictureGoesThroughALinkAndToADevice)
{
    // The target is removed too, so the link points to nothing at first and the picture has to be
    // created through it.
    std::remove("lens-target.svg");
    std::remove("lens-link.svg");
    ASSERT_EQ(0, symlink("lens-target.svg", "lens-link.svg"));
    // The run must succeed quietly for both names, with nothing on standard error.
    for (const char *path : {"lens-link.svg", "/dev/null"}) {
        SCOPED_TRACE(path);
        const ProcessResult r = grinprobe({"trace", "{plugin}", "--fan", "3", "--svg", path});
        EXPECT_EQ(0, r.exit_code) << r.err;
        EXPECT_EQ("", r.err);
    }
    struct stat st;
    // lstat looks at the link itself. Had the picture been written beside it and renamed over the
    // name, a regular file would be found here.
    ASSERT_EQ(0, lstat("lens-link.svg", &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The other half of the claim: the picture has arrived in the file the link names.
    std::ifstream picture("lens-target.svg");
    std::string first_line;
    std::getline(picture, first_line);
    EXPECT_EQ(0u, first_line.find("<?xml")) << first_line;
    // As root a rename over /dev/null would be possible and would leave a plain file for the whole
    // machine; it must still be a character device.
    ASSERT_EQ(0, stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}
#endif

} // namespace
