// The parent's side of a picture: the file replaced only when the bytes
// the worker announced have all arrived and make a whole SVG or PNG
// document; otherwise it is left as it was, and the reason named.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "picture_file.h"

namespace {

std::string contents(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PictureFile, ReplacedOnlyWhenWholeAndAsLongAsAnnounced)
{
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>\n";
    const std::string png_signature("\x89PNG\r\n\x1a\n", 8), png_header("\0\0\0\rIHDR", 8),
        png_end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    struct Row {
        const char *name;
        std::string bytes;
        std::size_t announced_more; // announced beyond what is sent
        bool replaced;
    };
    const Row rows[] = {
        {"a whole SVG", svg, 0, true},
        {"a whole SVG with a declaration", "<?xml version=\"1.0\"?>\n" + svg, 0, true},
        {"an SVG cut short", svg.substr(0, 30), 0, false},
        {"fewer bytes than announced", svg, 100, false},
        {"not a picture", "{\"done\": 0}\n", 0, false},
        {"a whole PNG", png_signature + png_header + png_end, 0, true},
        {"a PNG cut short", png_signature + png_header, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream("pic.svg", std::ios::binary) << "kept";
        grin::Invocation inv;
        inv.command = grin::Command::trace;
        inv.plugin = "plugin.so";
        inv.trace.svg_path = "pic.svg";
        std::ostringstream out, err;
        grin::ExitCode refused = grin::ExitCode::ok;
        const std::unique_ptr<grin::PictureFile> picture = grin::PictureFile::open(inv, err, refused);
        ASSERT_TRUE(picture) << err.str();
        // In two pieces, as the worker sends a picture.
        picture->write(row.bytes.substr(0, 5));
        picture->write(row.bytes.substr(5));
        picture->finish(row.bytes.size() + row.announced_more);
        const grin::ExitCode code = picture->report(grin::Format::text, out, err);
        if (row.replaced) {
            EXPECT_EQ(grin::ExitCode::ok, code) << err.str();
            EXPECT_EQ(row.bytes, contents("pic.svg"));
        } else {
            EXPECT_EQ(grin::ExitCode::failure, code);
            EXPECT_EQ("kept", contents("pic.svg"));
            EXPECT_NE(std::string::npos, err.str().find("grinprobe: error: trace: writing the picture: ")) << err.str();
        }
    }
}

} // namespace
