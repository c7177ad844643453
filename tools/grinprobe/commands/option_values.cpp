// option_values.cpp -- reading the value of one option.
#include "option_values.h"

#include <algorithm>
#include <cmath>

#include "escape.h"
#include "fit_command.h"
#include "parse.h"
#include "trace.h"

namespace grin {

// Turns the text of one option into a checked value, or throws ParseError. The number readers
// build on each other: finite_number refuses infinities and NaN, and the positive, tolerance and
// tilt readers add their own limit to it. The three list readers split at commas, refuse an
// unknown or repeated name, and return from inside the loop after the last item.
double finite_number(const std::string &text)
{
    const double v = parse_number(text);
    if (!std::isfinite(v))
        throw ParseError("expected a finite number, found " + quoted(text));
    return v;
}

double positive_number(const std::string &text)
{
    const double v = finite_number(text);
    if (!(v > 0))
        throw ParseError("expected a number greater than 0, found " + quoted(text));
    return v;
}

std::vector<double> finite_list(const std::string &text, std::size_t count)
{
    const std::vector<double> values = parse_list(text, count);
    // Items are counted from 1 in the message, as a user counts them.
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            throw ParseError("item " + std::to_string(i + 1) + " of " + std::to_string(count) +
                             ": expected a finite number, found '" + format_double(values[i]) + "'");
    return values;
}

Format format_named(const std::string &text)
{
    if (text == "text")
        return Format::text;
    if (text == "csv")
        return Format::csv;
    if (text == "json")
        return Format::json;
    throw ParseError("expected text, csv or json, found " + quoted(text));
}

double tolerance_rad(const std::string &text)
{
    const double tolerance = finite_number(text);
    // The reason comes back as text, and an empty one means the value is accepted.
    if (const std::string why = why_invalid_tolerance(tolerance); !why.empty())
        throw ParseError(why);
    return tolerance;
}

double tilt_degrees(const std::string &text)
{
    const double angle = finite_number(text);
    if (const std::string why = why_invalid_tilt(angle); !why.empty())
        throw ParseError(why);
    return angle;
}

std::string file_name(const std::string &text)
{
    if (text.empty())
        throw ParseError("expected a file name, found nothing");
    return text;
}

std::string input_file_name(const std::string &text)
{
    // These names are matched as exact text; another path to the same stream passes through
    // unchanged.
    for (const char *ours : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"})
        if (text == ours)
            return "-";
    return file_name(text);
}

HeldTerms held_terms(const std::string &text)
{
    HeldTerms held;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(',', start);
        // An empty item, as after the trailing comma in "a1=0,", has no '=' and is refused below.
        const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t equals = item.find('=');
        const std::string name = item.substr(0, equals);
        const int term = fit_term_index(name);
        // Both tests are needed: for a bare "a1" the substr above yields the whole item, a known
        // name, though no value follows. The term must also be checked before it indexes held.
        if (equals == std::string::npos || term < 0)
            throw ParseError("expected NAME=VALUE with NAME one of n0, a1, a2, a3, a4, found " + quoted(item));
        if (held.held[term])
            throw ParseError(name + " is held twice");
        // Caught only to put the term's name in front, so that in a list the user sees which value
        // is wrong.
        try {
            held.value[term] = finite_number(item.substr(equals + 1));
        } catch (const ParseError &e) {
            throw ParseError(name + ": " + e.what());
        }
        held.held[term] = true;
        if (end == std::string::npos)
            return held;
        start = end + 1;
    }
}

std::vector<DesignName> design_names(const std::string &text)
{
    std::vector<DesignName> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(',', start);
        const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::optional<DesignName> name = design_name_of(item);
        if (!name)
            throw ParseError("expected names among n0,a1,a2,a3,a4,k,c1,c2,t, found " + quoted(item));
        // Keeps each name unique while the order typed is preserved in the result.
        for (const DesignName seen : names)
            if (seen == *name)
                throw ParseError(item + " is named twice; give each name once");
        names.push_back(*name);
        if (end == std::string::npos)
            return names;
        start = end + 1;
    }
}

Tolerances tolerance_ranges(const std::string &text)
{
    Tolerances tolerances;
    std::size_t start = 0;
    for (;;) {
        // Taking the smaller turns npos into the text's length, so end - start is the item's true
        // length and end == text.size() marks the last item. For "k=1,n0=2" the items end at 3 and
        // 8.
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        const std::size_t equals = item.find('=');
        int parameter = -1;
        // Compares only the part before '=' with each full name, so "a=1" does not match a1.
        // Without an '=' the whole item is compared, which is why the test below looks at equals
        // as well.
        for (int p = 0; p < parameter_count; ++p)
            if (item.compare(0, equals, parameter_name(static_cast<Parameter>(p))) == 0)
                parameter = p;
        if (equals == std::string::npos || parameter < 0)
            throw ParseError("expected NAME=D with NAME one of n0, a1, a2, a3, a4, k, radius, t, c1, c2, found " +
                             quoted(item));
        const std::string name = item.substr(0, equals);
        if (tolerances.given[parameter])
            throw ParseError(name + " is given twice");
        const double delta = finite_number(item.substr(equals + 1));
        // Zero is accepted: the parameter then counts as given, with no error range.
        if (!(delta >= 0))
            throw ParseError(name + ": expected a range D >= 0 (the error lies within +-D), found " +
                             quoted(item.substr(equals + 1)));
        tolerances.delta[parameter] = delta;
        // A separate flag tells a range given as 0 from one not given, and lets the test above
        // catch a repeat.
        tolerances.given[parameter] = true;
        if (end == text.size())
            return tolerances;
        start = end + 1;
    }
}

} // namespace grin
