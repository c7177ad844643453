// png_decode.cpp -- signature, chunks with their CRCs, the IDAT data
// inflated block by block (Z_BLOCK), then each row unfiltered.
#include "png_decode.h"

#include <cstdint>
#include <cstdlib>

#include <zlib.h>

namespace grin_test {

namespace {

// Reads four bytes, highest first: 00 00 01 02 gives 258. Going through unsigned char stops a byte
// such as 0xFF from being sign-extended over the higher bits. The caller must have checked that at
// + 3 is inside s.
std::uint32_t be32(const std::string &s, std::size_t at)
{
    return std::uint32_t(static_cast<unsigned char>(s[at])) << 24 |
           std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<unsigned char>(s[at + 3]);
}

// Inflates z, counting its deflate blocks; false on any zlib error.
bool inflate_counting(const std::string &z, std::string &raw, int &blocks)
{
    z_stream s{};
    if (inflateInit(&s) != Z_OK)
        return false;
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(z.data()));
    s.avail_in = static_cast<uInt>(z.size());
    unsigned char buffer[4096];
    int status = Z_OK;
    blocks = 0;
    while (status == Z_OK) {
        s.next_out = buffer;
        s.avail_out = sizeof buffer;
        // Z_BLOCK also stops inflate at block boundaries; a stop because the buffer is full in
        // mid-block leaves bit 7 clear and is not counted. Input that ends early gives
        // Z_BUF_ERROR, which ends the loop.
        status = inflate(&s, Z_BLOCK);
        // Appended before the status is judged, so the last piece, which arrives with
        // Z_STREAM_END, is kept.
        raw.append(reinterpret_cast<char *>(buffer), sizeof buffer - s.avail_out);
        // Bit 7 of data_type: stopped before a block (after the zlib header
        // or a block's end); bit 6 as well: after the last block.
        if (status == Z_OK && (s.data_type & 128) && !(s.data_type & 64))
            ++blocks;
    }
    inflateEnd(&s);
    return status == Z_STREAM_END;
}

// Picks the neighbour nearest to a + b - c, ties going to a, then b. For 10, 20, 12 the estimate
// is 18, the distances 8, 2 and 6, so b is taken.
int paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

} // namespace

// Stops at the first fault with d.error set; fields filled before it keep their values, so error
// must be looked at first.
DecodedPng decode_png(const std::string &png)
{
    DecodedPng d;
    if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) {
        d.error = "no PNG signature";
        return d;
    }
    std::string z;
    bool ended = false;
    for (std::size_t at = 8; !ended;) {
        // 12 is the length, type and CRC, four bytes each. A file without IEND ends here too, once
        // at reaches its end.
        if (at + 12 > png.size()) {
            d.error = "chunk beyond the end";
            return d;
        }
        const std::size_t size = be32(png, at);
        if (at + 12 + size > png.size()) {
            d.error = "chunk data beyond the end";
            return d;
        }
        const std::string type = png.substr(at + 4, 4);
        const std::string data = png.substr(at + 8, size);
        // The CRC covers type and data but not the length field, hence at + 4 and size + 4.
        const uLong crc = crc32(crc32(0, nullptr, 0),
                                reinterpret_cast<const Bytef *>(png.data() + at + 4),
                                static_cast<uInt>(size + 4));
        if (crc != be32(png, at + 8 + size)) {
            d.error = "bad CRC on " + type;
            return d;
        }
        if (type == "IHDR") {
            d.width = static_cast<int>(be32(data, 0));
            d.height = static_cast<int>(be32(data, 4));
            // The explicit 5 keeps the zeros in the literal; comparing the whole remainder also
            // requires exactly 13 bytes of IHDR.
            if (data.substr(8) != std::string("\x08\x02\0\0\0", 5)) {
                d.error = "not 8-bit RGB, deflate, non-interlaced";
                return d;
            }
        } else if (type == "IDAT") {
            // Chunk borders may fall anywhere in the zlib stream, so the pieces are joined before
            // inflating.
            z += data;
        } else if (type == "IEND") {
            ended = true;
            if (at + 12 != png.size()) {
                d.error = "bytes after IEND";
                return d;
            }
        }
        at += 12 + size;
    }

    std::string raw;
    if (!inflate_counting(z, raw, d.deflate_blocks)) {
        d.error = "the image data does not inflate";
        return d;
    }
    const std::size_t row = std::size_t(d.width) * 3;
    // Each row has a filter byte in front: 2 by 2 pixels need (6 + 1) * 2 = 14 bytes. The indexing
    // of raw below relies on this.
    if (raw.size() != (row + 1) * std::size_t(d.height)) {
        d.error = "inflated to " + std::to_string(raw.size()) + " bytes";
        return d;
    }
    d.rgb.assign(row * std::size_t(d.height), 0);
    for (int j = 0; j < d.height; ++j) {
        const int filter = static_cast<unsigned char>(raw[j * (row + 1)]);
        for (std::size_t i = 0; i < row; ++i) {
            const int x = static_cast<unsigned char>(raw[j * (row + 1) + 1 + i]);
            // Neighbours come from rgb, already unfiltered, so rows and bytes must go in order;
            // those outside the picture count as 0.
            const int a = i >= 3 ? d.rgb[j * row + i - 3] : 0;
            const int b = j > 0 ? d.rgb[(j - 1) * row + i] : 0;
            const int c = i >= 3 && j > 0 ? d.rgb[(j - 1) * row + i - 3] : 0;
            int predictor = 0;
            switch (filter) {
            case 0: predictor = 0; break;
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: predictor = paeth(a, b, c); break;
            default: d.error = "unknown filter " + std::to_string(filter); return d;
            }
            // Sums wrap modulo 256: 250 + 10 gives 4.
            d.rgb[j * row + i] = static_cast<unsigned char>((x + predictor) & 0xff);
        }
    }
    return d;
}

} // namespace grin_test
