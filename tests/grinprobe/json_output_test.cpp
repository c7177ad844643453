// The pieces of a JSON document written a piece at a time: the same bytes
// as the library's dump of the whole document, so that a document streamed
// (eval's points) is the one it would write, numbers' digits and form and
// the "_text" keys of what is not finite included.
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_output.h"

namespace {

using grin::Json;

double with_bits(std::uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// obj's one member as dump writes it, without the braces around it.
std::string dumped_member(const std::string &key, const double *values, std::size_t count)
{
    Json obj = Json::object();
    grin::put_reals(obj, key, values, count);
    const std::string text = obj.dump(-1, ' ', false, Json::error_handler_t::replace);
    return text.substr(1, text.size() - 2);
}

std::string appended(const char *key, const double *values, std::size_t count)
{
    std::string out;
    grin::append_json_reals(out, key, values, count);
    return out;
}

TEST(JsonPieces, NumbersAndTheirTextsAreWhatDumpWrites)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // What JSON writes for a double, worked out from its rules: the
    // shortest digits that read back, ".0" after a whole number, an
    // exponent with its sign from 1e21 on and below 1e-5 or so.
    struct Known {
        std::vector<double> values;
        const char *want;
    };
    const Known known[] = {
        {{100, -0.0, 1e21}, R"("k":[100.0,-0.0,1e+21])"},
        {{0.1}, R"("k":0.1)"},
        {{1.5, inf, -inf}, R"("k":[1.5,null,null],"k_text":["1.5","inf","-inf"])"},
        {{nan}, R"("k":null,"k_text":"nan")"},
        {{with_bits(0x7ff0000000000001)}, R"j("k":null,"k_text":"nan(0x1)")j"},
    };
    for (const Known &k : known) {
        SCOPED_TRACE(k.want);
        EXPECT_EQ(k.want, appended("k", k.values.data(), k.values.size()));
    }
    // Numbers whose digits or form are hard to get right, against the
    // library writing the whole document.
    const double hard[] = {0.0, 1.0, -1.0, 1.0 / 3, 2.0 / 3, 1e-5, 1e-7, 123456789012345678.0,
                           9007199254740993.0, 1e22, 1e23, 5e-324, 2.2250738585072014e-308,
                           2.2250738585072009e-308, 1.7976931348623157e308, 0.3, 5e-7, 1e16, 1e17,
                           4.35, 2.0e-3, 7.0e22, -9.87654321e-100, 0x1.fffffffffffffp-1022, 1e308};
    for (const double v : hard) {
        SCOPED_TRACE(v);
        EXPECT_EQ(dumped_member("n", &v, 1), appended("n", &v, 1));
    }
    const double mixed[3] = {with_bits(0xfff8000000000001), 0.25, -inf};
    EXPECT_EQ(dumped_member("ngradn", mixed, 3), appended("ngradn", mixed, 3));
}

// A number's significant digits, sign, point, exponent and the zeros at
// either end left out: "-1.50e+07" and "15000000.0" are both "15".
std::string significant_digits(const std::string &number)
{
    std::string digits;
    for (const char c : number.substr(0, number.find_first_of("eE")))
        if (c >= '0' && c <= '9')
            digits += c;
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

std::string json_number(double v)
{
    std::string text;
    grin::append_json_number(text, v);
    return text;
}

// The fewest digits that read back, and of those the nearest:
// std::to_chars's scientific form is defined so.
std::string shortest_digits(double v)
{
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
    return significant_digits(std::string(text, r.ptr));
}

bool reads_back(const std::string &text, double v)
{
    const double back = std::strtod(text.c_str(), nullptr);
    return std::memcmp(&back, &v, sizeof v) == 0;
}

// append_json_number writes with the library's internal Grisu2, which
// dump uses: digits that read back to the same bits, the fewest and
// nearest for all but about 1 double in 700 (Grisu2 keeps a margin of an
// ulp: now and then a digit more than needed, or as many but not the
// nearest).  These pin it, so that a library whose writer changes, and
// every JSON output's bytes with it, fails here, loudly.
TEST(JsonPieces, NumbersReadBackToTheirBitsInTheFewestDigitsButRarely)
{
    struct Case {
        double v;
        bool fewest; // the digits are std::to_chars's, the fewest and nearest
    };
    const Case cases[] = {
        // decimals that binary misses, and integers past 2^53
        {0.1, true}, {0.2, true}, {0.3, true}, {1.0 / 3, true}, {2.0 / 3, true}, {4.35, true},
        {9007199254740993.0, true}, {123456789012345678.0, true}, {1e16, true}, {1e17, true},
        {1e21, true}, {1e22, true},
        {1e23, false}, // 9.999999999999999e+22: 16 digits, where "1" reads back
        {7e22, false}, // 7.0000000000000004e+22
        // small, denormal and at the ends of the range
        {1e-5, true}, {1e-7, true}, {5e-7, true}, {-9.87654321e-100, true},
        {5e-324, true},                  // the least denormal, 0x1p-1074
        {0x1.8p-1073, true},             // three times it
        {0x0.fffffffffffffp-1022, true}, // the greatest denormal
        {DBL_MIN, true}, {0x1.0000000000001p-1022, true}, {1e308, true}, {DBL_MAX, true}, {-DBL_MAX, true},
        // next to 1, and thirds' bits
        {0x1.fffffffffffffp-1, true}, {0x1.0000000000001p0, true}, {0x1.5555555555555p-2, true},
        // found among random doubles
        {0x1.98a1806040f2fp-2, false},   // 0.39905357921110157: 17 digits for 16
        {0x1.f01a7a4b39955p-824, false}, // 1.7322710043940778e-248: the last digit off
    };
    for (const Case &c : cases) {
        const std::string text = json_number(c.v);
        SCOPED_TRACE(text);
        EXPECT_TRUE(reads_back(text, c.v)) << std::hexfloat << c.v;
        EXPECT_EQ(c.fewest, shortest_digits(c.v) == significant_digits(text))
            << "the library's writer of doubles changed: JSON outputs' numbers change; " << std::hexfloat << c.v;
    }
    // Over doubles of every exponent: each reads back, in no more digits
    // than a double ever needs (17) and no fewer than it needs.
    std::mt19937_64 bits(20270104);
    int finite = 0, not_fewest = 0;
    for (int i = 0; i < 100000; ++i) {
        const double v = with_bits(bits());
        if (!std::isfinite(v))
            continue;
        ++finite;
        const std::string text = json_number(v);
        ASSERT_TRUE(reads_back(text, v)) << text << " for " << std::hexfloat << v;
        const std::string fewest = shortest_digits(v), digits = significant_digits(text);
        ASSERT_LE(digits.size(), 17u) << text << " for " << std::hexfloat << v;
        ASSERT_GE(digits.size(), fewest.size()) << text << " for " << std::hexfloat << v;
        not_fewest += digits != fewest;
    }
    EXPECT_LT(not_fewest, finite / 100) << "more than 1% of doubles not in their fewest, nearest digits";
}

TEST(JsonPieces, AnArrayOpenedAfterTheHeadIsTheDocumentOnceClosed)
{
    const Json head{{"plugin", "a\"b\xff"}, {"n0", 1.5}};
    std::string text = grin::json_array_opening(head, "points");
    EXPECT_EQ(R"({"plugin":"a\"b)" "\xEF\xBF\xBD" R"(","n0":1.5,"points":[)", text);
    text += "{\"n\":1},{\"n\":2}]}";
    Json whole = head;
    whole["points"] = Json::array({Json{{"n", 1}}, Json{{"n", 2}}});
    EXPECT_EQ(whole.dump(-1, ' ', false, Json::error_handler_t::replace), text);
    EXPECT_EQ(R"({"points":[)", grin::json_array_opening(Json::object(), "points"));
}

} // namespace
