// json_output.h -- JSON documents for programs, made by nlohmann::json.
//
// The library escapes every string, so the document is valid whatever bytes
// a path holds: bytes that are not UTF-8 are replaced by U+FFFD.  Keys keep
// the order they are added in.  JSON has no spelling for NaN or infinity:
// such numbers are written as null.
#ifndef GRINPROBE_JSON_OUTPUT_H
#define GRINPROBE_JSON_OUTPUT_H

#include <cstddef>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace grin {

using Json = nlohmann::ordered_json;

// The document on one line, and a newline.
void write_json(std::ostream &out, const Json &document);

// Where a value may rightly be non-finite (the index and vector that a
// plug-in gives at its centre or for k = 0), obj[key] holds the number (or
// null) and, only when some part of it is not finite, obj[key + "_text"]
// holds every part as text that reads back to the same double ("nan",
// "-inf", "0.1").
void put_reals(Json &obj, const std::string &key, const double *values, std::size_t count);

// For a document written a piece at a time, byte for byte as dump writes
// it whole.  A double as dump writes a number: "0.1", "100.0", "1e-300";
// null when it is not finite.  Its digits read back to the same bits, the
// fewest but for about 1 double in 700 (json_output_test pins them).
void append_json_number(std::string &out, double v);

// `"key":` and the values as put_reals adds them to an object (a number
// alone when count is 1), then `,"key_text":` and their texts when some
// part is not finite.  The key is a name that needs no escape.
void append_json_reals(std::string &out, const char *key, const double *values, std::size_t count);

// The opening of a document: `head`'s members, then `"key":[`, for the
// items of an array to follow; the caller closes it with "]}" (or with
// "]," and more members, then "}").
std::string json_array_opening(const Json &head, const char *key);

} // namespace grin

#endif
