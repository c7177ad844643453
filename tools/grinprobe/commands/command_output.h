// command_output.h -- what the outputs of the commands share, written here
// once: the plug-in, the profile and the element they ran with.
//
// Every JSON document opens with "plugin" (the path) and "evaluator" (its
// name), then, where the command has them, "element" ({"kind": "ball",
// "radius", "centre"} or {"kind": "lens", "thickness", "curvatures",
// "semi_diameter"}), "profile" ({"n0", "coef"}) and "outside_index".  Text
// opens with aligned rows "plug-in PATH (EVALUATOR)", "profile n0 N, coef
// A1,...", "element ...".  Paths and names pass through printable(), so no
// escape sequence in a file name reaches the terminal.
#ifndef GRINPROBE_COMMAND_OUTPUT_H
#define GRINPROBE_COMMAND_OUTPUT_H

#include <ostream>
#include <string>

#include "element.h"
#include "json_output.h"
#include "plugin.h"
#include "profile.h"
#include "table.h"

namespace grin {

// {"plug-in", "PATH (EVALUATOR)"}, both printable.
TableRow plugin_row(const std::string &path, const std::string &evaluator);
TableRow plugin_row(const Plugin &plugin);

// {"profile", "n0 1.6, coef 0,-0.025,0,0,0.5"}.
TableRow profile_row(const Profile &profile);

// "ball, radius 2, centre z = 2, in a medium of index 1", or the lens's
// thickness, curvatures and semi-diameter in its place.
std::string element_words(const Element &e, double outside_index);

// The plug-in and profile rows, aligned, for text output.
void print_plugin_and_profile(const Plugin &plugin, const Profile &profile, std::ostream &out);

// {"plugin": PATH, "evaluator": NAME}: the opening of every document.
Json document_head(const std::string &path, const std::string &evaluator);
Json document_head(const Plugin &plugin);

// {"n0": ..., "coef": [...]}, added to obj.
void put_profile(Json &obj, const Profile &profile);

// obj["profile"] = {"n0": ..., "coef": [...]}.
void put_profile_object(Json &obj, const Profile &profile);

Json element_json(const Element &e);

// "element", "profile" and "outside_index", added to obj.
void put_run(Json &obj, const Element &element, const Profile &profile, double outside_index);

} // namespace grin

#endif
