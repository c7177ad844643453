// option_values.h -- reading the value of one option: each reader gives the
// value or throws ParseError saying what was expected and what was found.
// What a value means to the optics (a tolerance, a tilt) the optics say;
// these only pass their reasons on.
#ifndef GRINPROBE_OPTION_VALUES_H
#define GRINPROBE_OPTION_VALUES_H

#include <cstddef>
#include <string>
#include <vector>

#include "design.h"
#include "fit.h"
#include "format.h"
#include "tolerances.h"

namespace grin {

double finite_number(const std::string &text);
double positive_number(const std::string &text);

// Exactly `count` comma-separated finite reals.
std::vector<double> finite_list(const std::string &text, std::size_t count);

// "text", "csv" or "json".
Format format_named(const std::string &text);

// The error allowed in each exit direction, in radians (why_invalid_tolerance).
double tolerance_rad(const std::string &text);

// A tilt about the x axis that still travels towards +z (why_invalid_tilt).
double tilt_degrees(const std::string &text);

// Any text but the empty one.
std::string file_name(const std::string &text);

// An input's file name, "-" for any name of our standard input
// ("/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"): the worker that reads it
// is another process, whose own would be another file.
std::string input_file_name(const std::string &text);

// "a1=0,a3=0": terms of the profile held at given values.
HeldTerms held_terms(const std::string &text);

// "n0,a2,a4": the names design varies, each once.
std::vector<DesignName> design_names(const std::string &text);
// "n0=0.0005,a2=2e-5,radius=0.005": the +- range of each parameter named,
// each finite and not negative, none twice.
Tolerances tolerance_ranges(const std::string &text);

} // namespace grin

#endif
