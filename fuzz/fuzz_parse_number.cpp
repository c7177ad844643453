// fuzz_parse_number -- the workbench's number parser on arbitrary text.
//
// Every text gives a value or a ParseError with a message; any other
// exception, a crash, a hang or undefined behaviour is a failure.  A text it
// takes is one number and nothing else: with a letter appended it is
// refused, and the value reads back to the same bits from its exact
// hexadecimal spelling and from 17 significant digits.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "parse.h"

namespace {
const char target[] = "fuzz_parse_number";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using fuzz_support::fail;
    const std::string text(reinterpret_cast<const char *>(data), size);
    double v;
    try {
        v = grin::parse_number(text);
    } catch (const grin::ParseError &e) {
        if (!*e.what())
            fail(target, "a ParseError without a message", text);
        return 0;
    }
    if (text.find(',') != std::string::npos || text.find('\n') != std::string::npos)
        fail(target, "took a text with a comma or a line break as one number", text);

    try {
        grin::parse_number(text + "z");
        fail(target, "took trailing text", text);
    } catch (const grin::ParseError &) {
    }

    char digits[64];
    std::snprintf(digits, sizeof digits, "%.17g", v);
    for (const std::string &spelled : {fuzz_support::exact(v), std::string(digits)}) {
        const double again = grin::parse_number(spelled);
        if (!fuzz_support::same(v, again))
            fail(target, "'" + spelled + "' reads back as " + fuzz_support::exact(again), text);
    }
    return 0;
}
