// escape.h -- bytes as they appear in a message between quotes.
#ifndef GRINPROBE_ESCAPE_H
#define GRINPROBE_ESCAPE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace grin {

// Bytes for a message: printable ASCII as it is; the quote character the
// text will stand between, the backslash and every other byte as \xHH.
// Every piece of user text in a message goes through here.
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

// User text (an argument, a value, a file name) between single quotes in a
// message, escaped as above; cut short after `longest` bytes.
inline std::string quoted(const std::string &s, std::size_t longest = 200)
{
    std::string out = "'" + escape_bytes(s.data(), s.size() < longest ? s.size() : longest, '\'');
    if (s.size() > longest)
        out += "...";
    return out + "'";
}

// A path or a system's message as it stands, unquoted, in a message: control
// characters and bytes outside ASCII as \xHH, everything else as it is, so
// nothing a user gave can reach the terminal as an escape sequence.
inline std::string printable(const std::string &s)
{
    std::string out;
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f) {
            out += ch;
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
