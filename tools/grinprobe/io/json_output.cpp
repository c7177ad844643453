// json_output.cpp -- writing JSON documents.
#include "json_output.h"

#include <cmath>

#include "format.h"

namespace grin {

// Produces JSON in two ways: whole documents through the library's dump, and text appended to a
// string for documents written in pieces. A document in pieces starts from the opening text, takes
// its values through the append functions, and is closed by the caller. Both ways put a text copy
// beside numbers that are not all finite.
void write_json(std::ostream &out, const Json &document)
{
    out << document.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

void put_reals(Json &obj, const std::string &key, const double *values, std::size_t count)
{
    Json numbers = Json::array(), texts = Json::array();
    bool all_finite = true;
    for (std::size_t i = 0; i < count; ++i) {
        // A NaN or infinity is stored as it is; it becomes null when dumped.
        numbers.push_back(values[i]);
        texts.push_back(format_double(values[i]));
        all_finite = all_finite && std::isfinite(values[i]);
    }
    obj[key] = count == 1 ? numbers[0] : numbers;
    if (!all_finite)
        obj[key + "_text"] = count == 1 ? texts[0] : texts;
}

void append_json_number(std::string &out, double v)
{
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // dump's own writer (a library internal): streamed numbers must be dump's bytes, not std::to_chars's.
    char text[64];
    // The writer takes finite values only and adds no terminating null, so the length comes from
    // the returned pointer.
    const char *const end = nlohmann::detail::to_chars(text, text + sizeof text, v);
    out.append(text, static_cast<std::size_t>(end - text));
}

void append_json_reals(std::string &out, const char *key, const double *values, std::size_t count)
{
    bool all_finite = true;
    ((out += '"') += key) += "\":";
    if (count != 1)
        out += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            out += ',';
        append_json_number(out, values[i]);
        all_finite = all_finite && std::isfinite(values[i]);
    }
    if (count != 1)
        out += ']';
    if (all_finite)
        return;
    // format_double's texts are letters, digits and "+-.()": nothing to escape.
    ((out += ",\"") += key) += "_text\":";
    if (count != 1)
        out += '[';
    // For {1, inf} the whole output is "key":[1.0,null],"key_text":["1","inf"].
    for (std::size_t i = 0; i < count; ++i)
        ((out += i ? ",\"" : "\"") += format_double(values[i])) += '"';
    if (count != 1)
        out += ']';
}

std::string json_array_opening(const Json &head, const char *key)
{
    std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.pop_back(); // the closing brace
    // The head must be an object; an empty one dumps as "{}", leaving "{", where a comma would be
    // invalid.
    if (!head.empty())
        text += ',';
    return ((text += '"') += key) += "\":[";
}

} // namespace grin
