// The pieces of a JSON document written a piece at a time: the same bytes
// as the library's dump of the whole document, so that a document streamed
// (eval's points) is the one it would write, numbers' digits and form and
// the "_text" keys of what is not finite included.
#include <cmath>
#include <cstring>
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
