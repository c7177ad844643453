// fit_support.h -- the fit run in-process through the module under test,
// for the fit's tests: its JSON read back, and held terms by index.
#ifndef GRINPROBE_TESTS_FIT_SUPPORT_H
#define GRINPROBE_TESTS_FIT_SUPPORT_H

#include <array>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "fit.h"
#include "fit_command.h"
#include "module_under_test.h"

namespace testing_support {

struct Fitted {
    grin::ExitCode code;
    nlohmann::json json; // the output, when the code is ok
    std::string err;
    std::array<double, 5> terms() const // n0, a1..a4
    {
        return {json["profile"]["n0"].get<double>(), json["profile"]["coef"][0].get<double>(), json["profile"]["coef"][1].get<double>(),
                json["profile"]["coef"][2].get<double>(), json["profile"]["coef"][3].get<double>()};
    }
};

inline Fitted run_fit(const grin::FitSettings &s)
{
    std::ostringstream out, err;
    Fitted f{grin::run_fit(module_under_test(), s, grin::Format::json, out, err), {}, err.str()};
    if (f.code == grin::ExitCode::ok)
        f.json = nlohmann::json::parse(out.str());
    return f;
}

inline grin::HeldTerms held(std::initializer_list<std::pair<int, double>> terms)
{
    grin::HeldTerms h;
    for (const auto &[j, v] : terms) {
        h.held[j] = true;
        h.value[j] = v;
    }
    return h;
}

} // namespace testing_support

#endif
