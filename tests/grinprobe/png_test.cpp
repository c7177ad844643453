// The PNG writer, read back by zlib and the PNG rules (png_decode.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "png.h"
#include "png_decode.h"

namespace {

// A pixel no filter predicts well: smooth ramps with a pseudo-random low
// bit pattern on top, so that deflate cannot shrink the image to nothing.
std::array<unsigned char, 3> pattern(int i, int j)
{
    std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u ^ static_cast<std::uint32_t>(j) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return {static_cast<unsigned char>(i & 0xff), static_cast<unsigned char>((j * 3) & 0xff),
            static_cast<unsigned char>(h & 0x3f)};
}

std::vector<unsigned char> image(int width, int height)
{
    std::vector<unsigned char> rgb;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            for (const unsigned char c : pattern(i, j))
                rgb.push_back(c);
    return rgb;
}

TEST(Png, DecodesToTheSamePixels)
{
    struct Case {
        int width, height;
        int min_blocks; // deflate blocks at least: a large image needs several
    };
    constexpr Case cases[] = {
        {1, 1, 1},
        {3, 2, 1},     // rows shorter than a pixel run
        {1, 300, 1},   // one column, many filter bytes
        {640, 480, 2}, // 900 KB of pixels
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::vector<unsigned char> rgb = image(c.width, c.height);
        const grin_test::DecodedPng d = grin_test::decode_png(grin::encode_png(c.width, c.height, rgb));
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_GE(d.deflate_blocks, c.min_blocks);
        ASSERT_EQ(d.rgb.size(), rgb.size());
        std::size_t first_wrong = rgb.size();
        for (std::size_t k = 0; k < rgb.size() && first_wrong == rgb.size(); ++k)
            if (d.rgb[k] != rgb[k])
                first_wrong = k;
        EXPECT_EQ(first_wrong, rgb.size()) << "pixel " << first_wrong / 3 << " differs";
    }
}

TEST(Png, SmoothImageIsCompressed)
{
    // A radial colour ramp, like the index map of a ball: far below its raw
    // size (stored blocks would take a little more than the raw size).
    const int width = 300, height = 200;
    std::vector<unsigned char> rgb;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const double r = std::hypot(i - 150.0, j - 100.0) / std::hypot(150.0, 100.0);
            const auto v = static_cast<unsigned char>(std::lround(255 * (1 - r)));
            rgb.insert(rgb.end(), {v, static_cast<unsigned char>(255 - v), 128});
        }
    const std::string png = grin::encode_png(width, height, rgb);
    EXPECT_LT(png.size(), rgb.size() / 4);
    EXPECT_EQ(grin_test::decode_png(png).rgb, rgb);
}

} // namespace
