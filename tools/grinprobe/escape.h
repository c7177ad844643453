// escape.h -- bytes as they appear in a message between quotes.
#ifndef GRINPROBE_ESCAPE_H
#define GRINPROBE_ESCAPE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace grin {

// Printable ASCII as it is; the quote character the text will stand
// between, the backslash and every other byte as \xHH.
inline std::string escape_bytes(const char *bytes, std::size_t size, char quote = '"')
{
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != static_cast<unsigned char>(quote)) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace grin

#endif
