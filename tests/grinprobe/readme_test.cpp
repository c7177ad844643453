// The README and the pages of docs/ against the program: every command
// they quote with its output is run, and each line of that output must be
// a line the program prints (runs of spaces as one); every command that
// draws a picture into docs/ must draw the very bytes tracked there.  All
// of it is read from README.md and docs/*.md themselves: a ```sh block of
// `$P ...` lines followed by a bare ``` block is a command and what it
// prints; a `$P ... --svg docs/NAME` anywhere on a line, in a block or in
// `code`, is a picture.  $P and $M are the README's own names for the
// workbench and the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.empty() || line.back() != '\r' ? line : line.substr(0, line.size() - 1));
    return lines;
}

// Runs of spaces as one, none at the ends.
std::string squeezed(const std::string &line)
{
    std::string out;
    for (const char c : line)
        if (c != ' ' || (!out.empty() && out.back() != ' '))
            out += c;
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

struct Block {
    std::string language; // "sh", "" for a bare block
    std::vector<std::string> lines;
    bool follows_block;   // only blank lines between it and the block before
};

std::vector<Block> fenced_blocks(const std::vector<std::string> &readme)
{
    std::vector<Block> blocks;
    bool inside = false, adjacent = false;
    for (const std::string &line : readme) {
        if (line.rfind("```", 0) == 0) {
            if (!inside)
                blocks.push_back({squeezed(line.substr(3)), {}, adjacent});
            inside = !inside;
            adjacent = !inside;
        } else if (inside) {
            blocks.back().lines.push_back(line);
        } else if (!squeezed(line).empty()) {
            adjacent = false;
        }
    }
    return blocks;
}

// "$P focus $M --svg x.svg   # a comment" as its words after $P, the
// comment dropped; empty if the text holds no such command.
std::vector<std::string> command_words(std::string text)
{
    const std::size_t at = text.find("$P ");
    if (at == std::string::npos)
        return {};
    text = text.substr(at + 3);
    text = text.substr(0, std::min(text.find('#'), text.find('`')));
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w == "$M" ? GRIN_MODULE_PATH : w);
    return words;
}

// The picture a command draws into docs/, drawn here instead: its name,
// and the words with the path changed; "" when it draws none there.
std::string redirect_picture(std::vector<std::string> &words)
{
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "--svg" && words[i + 1].rfind("docs/", 0) == 0) {
            const std::string name = words[i + 1].substr(5);
            words[i + 1] = "readme-" + name;
            return name;
        }
    return "";
}

std::string shown(const std::vector<std::string> &words)
{
    std::string s = "$P";
    for (const std::string &w : words)
        s += " " + w;
    return s;
}

struct Page {
    std::string path;
    std::vector<std::string> lines;
};

// README.md, then every docs/*.md by name: a page that quotes a command
// is held to it wherever the quote moves.
const std::vector<Page> &pages()
{
    static const std::vector<Page> all = [] {
        std::vector<std::string> paths;
        for (const std::filesystem::directory_entry &e : std::filesystem::directory_iterator(DOCS_PATH))
            if (e.path().extension() == ".md")
                paths.push_back(e.path().string());
        std::sort(paths.begin(), paths.end());
        paths.insert(paths.begin(), README_PATH);
        std::vector<Page> read;
        for (const std::string &path : paths)
            read.push_back({path, lines_of(read_file(path))});
        return read;
    }();
    return all;
}

// The pairs of a ```sh block of commands and the bare block after it.
std::vector<std::pair<Block, Block>> quoted_outputs(const Page &page)
{
    const std::vector<Block> blocks = fenced_blocks(page.lines);
    std::vector<std::pair<Block, Block>> pairs;
    for (std::size_t b = 0; b + 1 < blocks.size(); ++b) {
        if (blocks[b].language != "sh" || !blocks[b + 1].language.empty() || !blocks[b + 1].follows_block)
            continue;
        const bool has_command = std::any_of(blocks[b].lines.begin(), blocks[b].lines.end(),
                                             [](const std::string &l) { return !command_words(l).empty(); });
        if (has_command)
            pairs.emplace_back(blocks[b], blocks[b + 1]);
    }
    return pairs;
}

// The commands of a page that draw into docs/, each once, and none that
// a page before it draws already.
std::vector<std::vector<std::string>> pictures_drawn(std::size_t page)
{
    std::set<std::string> earlier;
    std::vector<std::vector<std::string>> commands;
    for (std::size_t p = 0; p <= page; ++p)
        for (const std::string &line : pages()[p].lines) {
            std::vector<std::string> words = command_words(line);
            if (redirect_picture(words).empty() || !earlier.insert(shown(words)).second)
                continue;
            if (p == page)
                commands.push_back(command_words(line));
        }
    return commands;
}

void check_quoted_output(const Page &page, const Block &commands_block, const Block &output)
{
    std::vector<std::string> printed;
    std::string commands;
    for (const std::string &line : commands_block.lines) {
        std::vector<std::string> words = command_words(line);
        if (words.empty())
            continue;
        redirect_picture(words);
        commands += shown(words) + "\n";
        const testing_support::ProcessResult r = testing_support::run_process(GRINPROBE_PATH, words, "");
        for (const std::string &l : lines_of(r.out + r.err))
            printed.push_back(squeezed(l));
    }
    SCOPED_TRACE(commands);
    for (const std::string &line : output.lines) {
        const std::string want = squeezed(line);
        if (want.empty())
            continue;
        EXPECT_TRUE(std::find(printed.begin(), printed.end(), want) != printed.end())
            << page.path << " quotes\n  " << want << "\nwhich the program no longer prints";
    }
}

void check_picture(std::vector<std::string> words)
{
    const std::string name = redirect_picture(words);
    SCOPED_TRACE(shown(words));
    const testing_support::ProcessResult r = testing_support::run_process(GRINPROBE_PATH, words, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(read_file("readme-" + name) == read_file(std::string(DOCS_PATH) + "/" + name))
        << "docs/" << name << " is not what the README's command draws: run scripts/pictures.sh";
}

// One test a quoted block, so that they run side by side and a failure
// names its page and the block's place there (1 the first).
struct Quote {
    std::string name;
    std::size_t page;
    Block commands, output;
};

std::vector<Quote> every_quote()
{
    std::vector<Quote> all;
    for (std::size_t p = 0; p < pages().size(); ++p) {
        int n = 0;
        for (const auto &[commands, output] : quoted_outputs(pages()[p])) {
            std::string name = std::filesystem::path(pages()[p].path).stem().string() + "_" + std::to_string(++n);
            std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
            all.push_back({name, p, commands, output});
        }
    }
    return all;
}

class DocsQuote : public testing::TestWithParam<Quote> {};

TEST_P(DocsQuote, IsWhatTheProgramPrints)
{
    check_quoted_output(pages()[GetParam().page], GetParam().commands, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Pages, DocsQuote, testing::ValuesIn(every_quote()),
                         [](const testing::TestParamInfo<Quote> &info) { return info.param.name; });

// One test a picture (a tolerance study or a design search under a
// sanitizer takes a minute of its own), named by its page and its file.
struct Picture {
    std::string name;
    std::vector<std::string> words;
};

std::vector<Picture> every_picture()
{
    std::vector<Picture> all;
    for (std::size_t p = 0; p < pages().size(); ++p)
        for (std::vector<std::string> &words : pictures_drawn(p)) {
            std::vector<std::string> redirected = words;
            std::string name = std::filesystem::path(pages()[p].path).stem().string() + "_" +
                               std::filesystem::path(redirect_picture(redirected)).stem().string();
            std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
            all.push_back({name, std::move(words)});
        }
    return all;
}

class DocsPicture : public testing::TestWithParam<Picture> {};

TEST_P(DocsPicture, IsWhatItsCommandDraws)
{
    check_picture(GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Pages, DocsPicture, testing::ValuesIn(every_picture()),
                         [](const testing::TestParamInfo<Picture> &info) { return info.param.name; });

// The parsing above finds what the pages hold: a rule that stopped
// matching would leave every test above with nothing to check.
TEST(Readme, TheQuotedOutputsAndPicturesAreFound)
{
    std::size_t quoted = 0, pictures = 0;
    for (std::size_t p = 0; p < pages().size(); ++p) {
        quoted += quoted_outputs(pages()[p]).size();
        pictures += pictures_drawn(p).size();
    }
    EXPECT_GE(quoted, 4u) << "the README's commands with their output were not found";
    EXPECT_GE(pictures, 4u) << "the README's pictures were not found";
}

} // namespace
