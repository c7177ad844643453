// json_output.cpp -- writing JSON documents.
#include "json_output.h"

#include <cmath>

#include "format.h"

namespace grin {

void write_json(std::ostream &out, const Json &document)
{
    out << document.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

void put_reals(Json &obj, const std::string &key, const double *values, std::size_t count)
{
    Json numbers = Json::array(), texts = Json::array();
    bool all_finite = true;
    for (std::size_t i = 0; i < count; ++i) {
        numbers.push_back(values[i]);
        texts.push_back(format_double(values[i]));
        all_finite = all_finite && std::isfinite(values[i]);
    }
    obj[key] = count == 1 ? numbers[0] : numbers;
    if (!all_finite)
        obj[key + "_text"] = count == 1 ? texts[0] : texts;
}

} // namespace grin
