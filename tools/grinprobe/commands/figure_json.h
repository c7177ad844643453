// figure_json.h -- one figure into a JSON object, with why it is null.
#ifndef GRINPROBE_FIGURE_JSON_H
#define GRINPROBE_FIGURE_JSON_H

#include <cmath>
#include <string>

#include "json_output.h"

namespace grin {

// obj[key] = v, and where v is not a number the reason beside it as
// obj[key + "_reason"].
inline void put_or_reason(Json &obj, const std::string &key, double v, const std::string &why)
{
    obj[key] = v;
    if (!std::isfinite(v))
        obj[key + "_reason"] = why;
}

} // namespace grin

#endif
