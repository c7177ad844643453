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

// The quoted outputs of one page, each checked; how many were found.
int check_quoted_outputs(const Page &page)
{
    SCOPED_TRACE(page.path);
    const std::vector<Block> blocks = fenced_blocks(page.lines);
    int quoted = 0;
    for (std::size_t b = 0; b + 1 < blocks.size(); ++b) {
        if (blocks[b].language != "sh" || !blocks[b + 1].language.empty() || !blocks[b + 1].follows_block)
            continue;
        std::vector<std::string> printed;
        std::string commands;
        for (const std::string &line : blocks[b].lines) {
            std::vector<std::string> words = command_words(line);
            if (words.empty())
                continue;
            redirect_picture(words);
            commands += shown(words) + "\n";
            const testing_support::ProcessResult r = testing_support::run_process(GRINPROBE_PATH, words, "");
            for (const std::string &l : lines_of(r.out + r.err))
                printed.push_back(squeezed(l));
        }
        if (commands.empty())
            continue;
        SCOPED_TRACE(commands);
        ++quoted;
        for (const std::string &line : blocks[b + 1].lines) {
            const std::string want = squeezed(line);
            if (want.empty())
                continue;
            EXPECT_TRUE(std::find(printed.begin(), printed.end(), want) != printed.end())
                << page.path << " quotes\n  " << want << "\nwhich the program no longer prints";
        }
    }
    return quoted;
}

TEST(Readme, EveryQuotedOutputIsWhatTheProgramPrints)
{
    int quoted = 0;
    for (const Page &page : pages())
        quoted += check_quoted_outputs(page);
    EXPECT_GE(quoted, 4) << "the README's commands with their output were not found";
}

TEST(Readme, EveryPictureInDocsIsWhatItsCommandDraws)
{
    std::set<std::string> drawn; // a picture quoted on two pages is drawn once
    for (const Page &page : pages())
        for (const std::string &line : page.lines) {
            std::vector<std::string> words = command_words(line);
            const std::string name = redirect_picture(words);
            if (name.empty() || !drawn.insert(shown(words)).second)
                continue;
            SCOPED_TRACE(page.path + ": " + shown(words));
            const testing_support::ProcessResult r = testing_support::run_process(GRINPROBE_PATH, words, "");
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(read_file("readme-" + name) == read_file(std::string(DOCS_PATH) + "/" + name))
                << "docs/" << name << " is not what the README's command draws: run scripts/pictures.sh";
        }
    EXPECT_GE(drawn.size(), 4u) << "the README's pictures were not found";
}

} // namespace
