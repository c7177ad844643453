// fuzz_parse_list -- the workbench's coefficient-list parser on arbitrary
// text.  The first byte picks the count asked for (0 to 7), the rest is the
// text.
//
// Every input gives a list or a ParseError with a message; any other
// exception, a crash, a hang or undefined behaviour is a failure.  A list
// has exactly the count asked for, and its items are what the number parser
// makes of the comma-separated fields one by one.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "parse.h"

namespace {
const char target[] = "fuzz_parse_list";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using fuzz_support::fail;
    if (size == 0)
        return 0;
    const std::size_t count = data[0] % 8;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<double> values;
    try {
        values = grin::parse_list(text, count);
    } catch (const grin::ParseError &e) {
        if (!*e.what())
            fail(target, "a ParseError without a message", text);
        return 0;
    }
    if (values.size() != count)
        fail(target, "asked for " + std::to_string(count) + " numbers, got " + std::to_string(values.size()),
             text);

    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t comma = text.find(',', start);
        const std::string field = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!fuzz_support::same(grin::parse_number(field), values[i]))
            fail(target, "item " + std::to_string(i + 1) + " differs from its field parsed alone", text);
        start = comma == std::string::npos ? text.size() : comma + 1;
    }
    return 0;
}
