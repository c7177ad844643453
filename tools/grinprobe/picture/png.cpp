// png.cpp -- signature, IHDR, one IDAT of filtered rows deflated by zlib,
// IEND; each chunk's CRC-32 over its type and data (zlib's crc32).
#include "png.h"

#include <cstdint>
#include <stdexcept>

#include <zlib.h>

namespace grin {

namespace {

void put32(std::string &s, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((v >> shift) & 0xff);
}

const Bytef *bytes(const std::string &s) { return reinterpret_cast<const Bytef *>(s.data()); }

void chunk(std::string &png, const char type[4], const std::string &data)
{
    put32(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, static_cast<std::uint32_t>(
                   crc32(crc32(0, nullptr, 0), bytes(body), static_cast<uInt>(body.size()))));
}

std::string deflated(const std::string &raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string z(size, '\0');
    const int status = compress2(reinterpret_cast<Bytef *>(&z[0]), &size, bytes(raw),
                                 static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
    // compressBound is enough by zlib's contract; only memory can run out.
    if (status != Z_OK)
        throw std::runtime_error("zlib could not compress the image");
    z.resize(size);
    return z;
}

} // namespace

std::string encode_png(int width, int height, const std::vector<unsigned char> &rgb)
{
    const std::size_t row = std::size_t(width) * 3;
    std::string raw;
    raw.reserve((row + 1) * std::size_t(height));
    // Each row filtered "Sub": every byte less the same colour's byte one
    // pixel to the left (mod 256), the first pixel as it is.  A smooth map
    // becomes runs of small numbers, which deflate well.
    for (int j = 0; j < height; ++j) {
        raw += '\1';
        const unsigned char *p = &rgb[std::size_t(j) * row];
        for (std::size_t i = 0; i < row; ++i)
            raw += static_cast<char>(i < 3 ? p[i] : static_cast<unsigned char>(p[i] - p[i - 3]));
    }

    std::string ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(height));
    ihdr += "\x08\x02"; // 8 bits per sample, RGB
    ihdr += std::string(3, '\0'); // deflate, adaptive filtering, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", deflated(raw));
    chunk(png, "IEND", "");
    return png;
}

} // namespace grin
