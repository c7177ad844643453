// png.h -- an RGB image as a PNG file in memory.
#ifndef GRINPROBE_PNG_H
#define GRINPROBE_PNG_H

#include <string>
#include <vector>

namespace grin {

// The bytes of a PNG of width x height 8-bit RGB pixels: rgb holds
// width * height * 3 bytes, rows top first, each row left to right.
// Rows are filtered "Sub" (each pixel less its left neighbour) and the
// whole image deflated by zlib at its best compression: a smooth colour
// map shrinks about sixfold.
std::string encode_png(int width, int height, const std::vector<unsigned char> &rgb);

} // namespace grin

#endif
