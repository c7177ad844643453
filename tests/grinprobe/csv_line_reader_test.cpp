// The CSV line reader over every kind of stream it meets: a string, a
// file, a pipe that hands over a few bytes at a time, a stream with no
// buffer at all.  Each must give the same lines, whatever falls on the
// edges of the reader's buffer, and a pipe's line as soon as it is whole.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv_line_reader.h"
#include "parse.h"

namespace {

// A line as the reader must give it: its number in the file and its fields.
struct Line {
    long number;
    std::vector<std::string> fields;
};

// Bytes handed over a piece at a time, with nothing ever said to be at
// hand beforehand (as from a pipe): `piece` bytes each time the stream asks,
// and before each piece a call of `before` with the piece's offset.
class PipeBuf : public std::streambuf {
public:
    PipeBuf(std::string bytes, std::size_t piece, std::function<void(std::size_t)> before = {})
        : bytes_(std::move(bytes)), piece_(piece), before_(std::move(before))
    {
    }

private:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (offset_ == bytes_.size())
            return traits_type::eof();
        if (before_)
            before_(offset_);
        const std::size_t size = std::min(piece_, bytes_.size() - offset_);
        char *const at = &bytes_[offset_];
        setg(at, at, at + size);
        offset_ += size;
        return traits_type::to_int_type(*gptr());
    }

    std::string bytes_;
    std::size_t piece_, offset_ = 0;
    std::function<void(std::size_t)> before_;
};

// Bytes with no buffer at all: one at a time through uflow.
class UnbufferedBuf : public std::streambuf {
public:
    explicit UnbufferedBuf(std::string bytes) : bytes_(std::move(bytes)) {}

private:
    int_type underflow() override
    {
        return offset_ < bytes_.size() ? traits_type::to_int_type(bytes_[offset_]) : traits_type::eof();
    }
    int_type uflow() override
    {
        return offset_ < bytes_.size() ? traits_type::to_int_type(bytes_[offset_++]) : traits_type::eof();
    }

    std::string bytes_;
    std::size_t offset_ = 0;
};

std::vector<Line> read_all(std::istream &in)
{
    grin::CsvLineReader reader(in, "lines.csv");
    std::vector<Line> lines;
    while (reader.next())
        lines.push_back({reader.number(), {reader.fields().begin(), reader.fields().end()}});
    return lines;
}

// A text whose lines cross the reader's 64 KiB buffer at every kind of
// place, with what the reader must make of it built beside it: lines of
// every length up to a few hundred bytes, one longer than the buffer, CR LF
// on some, blanks, comments and empty lines between them, and no line
// break after the last.
struct Sample {
    std::string text;
    std::vector<Line> lines;
};

Sample sample()
{
    Sample s;
    s.text = "\xEF\xBB\xBFname,other\r\n";
    s.lines.push_back({1, {"name", "other"}});
    long number = 1;
    for (int i = 0; i < 3000; ++i) {
        const std::string first = std::to_string(i), second(static_cast<std::size_t>(i * 37 % 301), 'x');
        ++number;
        s.text += (i % 5 == 0 ? " " : "") + first + (i % 3 == 0 ? " ,\t" : ",") + second + (i % 4 == 0 ? "\r\n" : "\n");
        s.lines.push_back({number, {first, second}});
        if (i % 97 == 0) {
            s.text += "# a comment, with a comma\n\n \t\r\n";
            number += 3;
        }
        if (i == 1500) {
            const std::string long_field(200000, 'y');
            s.text += "long," + long_field + ",end\n";
            s.lines.push_back({++number, {"long", long_field, "end"}});
        }
    }
    s.text += "last,line";
    s.lines.push_back({++number, {"last", "line"}});
    return s;
}

void expect_lines(const std::vector<Line> &want, const std::vector<Line> &got)
{
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(want[i].number, got[i].number) << "line " << i;
        ASSERT_EQ(want[i].fields, got[i].fields) << "line " << want[i].number;
    }
}

TEST(CsvLineReader, GivesTheSameLinesFromEveryKindOfStream)
{
    const Sample s = sample();
    ASSERT_GT(s.text.size(), 4u * 65536); // crosses the buffer many times
    {
        SCOPED_TRACE("a string");
        std::istringstream in(s.text);
        expect_lines(s.lines, read_all(in));
    }
    {
        SCOPED_TRACE("a file");
        std::ofstream("lines.csv", std::ios::binary) << s.text;
        std::ifstream in("lines.csv", std::ios::binary);
        expect_lines(s.lines, read_all(in));
    }
    for (const std::size_t piece : {1, 7, 4096, 65537}) {
        SCOPED_TRACE("a pipe giving " + std::to_string(piece) + " bytes at a time");
        PipeBuf buf(s.text, piece);
        std::istream in(&buf);
        expect_lines(s.lines, read_all(in));
    }
    {
        SCOPED_TRACE("a stream without a buffer");
        UnbufferedBuf buf(s.text);
        std::istream in(&buf);
        expect_lines(s.lines, read_all(in));
    }
}

// Waiting for more input before giving a line that is whole would hold up
// whoever writes to the pipe line by line and reads the answers.
TEST(CsvLineReader, GivesAPipesLineWithoutWaitingForMore)
{
    const std::string first = "1,2\n";
    bool first_given = false;
    PipeBuf buf(first + "3,4\n", first.size(), [&](std::size_t offset) {
        EXPECT_TRUE(offset == 0 || first_given) << "asked the pipe for byte " << offset << " before giving line 1";
    });
    std::istream in(&buf);
    grin::CsvLineReader reader(in, "standard input");
    ASSERT_TRUE(reader.next());
    EXPECT_EQ("1,2", reader.text());
    first_given = true;
    ASSERT_TRUE(reader.next());
    EXPECT_EQ("3,4", reader.text());
    EXPECT_FALSE(reader.next());
}

// A stream that fails after some bytes: the whole lines before the failure
// are given, then the failure is an error, never a short file.
TEST(CsvLineReader, AReadErrorIsAnErrorAfterTheLinesBeforeIt)
{
    class FailingBuf : public std::streambuf {
        int_type underflow() override
        {
            if (given_)
                throw std::runtime_error("the disk is gone");
            given_ = true;
            setg(text_, text_, text_ + sizeof text_ - 1);
            return traits_type::to_int_type(*gptr());
        }
        char text_[16] = "1,2\n3,4\n5,";
        bool given_ = false;
    } buf;
    std::istream in(&buf);
    grin::CsvLineReader reader(in, "data.csv");
    ASSERT_TRUE(reader.next());
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(2, reader.number());
    try {
        reader.next();
        ADD_FAILURE() << "no error";
    } catch (const grin::ParseError &e) {
        EXPECT_STREQ("data.csv: read error", e.what());
    }
}

} // namespace

// A line is at most 1 MiB, its break aside, on every kind of stream: one
// of exactly that is read, one byte more is an error naming the line,
// whether a break ends it or the input does.
TEST(CsvLineReader, ALineOfMoreThanOneMebibyteIsAnErrorNamingIt)
{
    const std::string longest(grin::longest_line, '1'), longer = longest + "1";
    ASSERT_EQ(std::size_t(1) << 20, longest.size());
    struct Row {
        const char *name;
        std::string text;
        bool read_whole; // else "line 2 is longer than 1 MiB"
    };
    const Row rows[] = {
        {"1 MiB, a break after it", "# x\n" + longest + "\n0\n", true},
        {"1 MiB, the input's end after it", "# x\n" + longest, true},
        {"1 MiB and a byte, a break after it", "# x\n" + longer + "\n0\n", false},
        {"1 MiB and a byte, the input's end after it", "# x\n" + longer, false},
    };
    for (const Row &row : rows)
        for (const std::size_t piece : {std::size_t(4096), row.text.size()}) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(piece) + " bytes at a time");
            PipeBuf buf(row.text, piece);
            std::istream in(&buf);
            grin::CsvLineReader reader(in, "points.csv");
            if (row.read_whole) {
                ASSERT_TRUE(reader.next());
                EXPECT_EQ(2, reader.number());
                EXPECT_EQ(longest.size(), reader.text().size());
                continue;
            }
            try {
                reader.next();
                ADD_FAILURE() << "no error";
            } catch (const grin::ParseError &e) {
                EXPECT_STREQ("points.csv: line 2 is longer than 1 MiB", e.what());
            }
        }
}
