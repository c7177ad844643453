// png_decode.h -- a PNG read back for the tests, by zlib and the PNG rules
// (chunk CRCs, the five row filters), independently of the writer.
#ifndef GRINPROBE_TEST_PNG_DECODE_H
#define GRINPROBE_TEST_PNG_DECODE_H

#include <string>
#include <vector>

namespace grin_test {

struct DecodedPng {
    std::string error;   // empty when the file decoded; otherwise what was wrong
    int width = 0, height = 0;
    int deflate_blocks = 0;          // blocks in the zlib stream of the IDAT chunks
    std::vector<unsigned char> rgb; // rows top first, 3 bytes a pixel
};

// Decodes an 8-bit RGB, non-interlaced PNG.
DecodedPng decode_png(const std::string &png);

} // namespace grin_test

#endif
