// command_output.cpp -- the plug-in, the profile and the element, for every
// command's output.
#include "command_output.h"

#include "escape.h"
#include "format.h"

namespace grin {

// The one place where the row's text is put together, so a caller that has only the two strings
// gets the same row as one with a loaded plug-in.
TableRow plugin_row(const std::string &path, const std::string &evaluator)
{
    return {"plug-in", printable(path) + " (" + printable(evaluator) + ")"};
}

TableRow plugin_row(const Plugin &plugin)
{
    return plugin_row(plugin.path(), plugin.evaluator_name());
}

TableRow profile_row(const Profile &profile)
{
    return {"profile", "n0 " + format_double(profile.n0) + ", coef " + coef_text(profile.coef)};
}

std::string element_words(const Element &e, double outside_index)
{
    // Only the member that matches kind is read. A ball is described by the z of its centre alone,
    // whereas element_json() gives all three coordinates.
    std::string s;
    if (e.kind == Element::Kind::ball)
        s = "ball, radius " + format_double(e.ball.radius) + ", centre z = " + format_double(e.ball.centre.z);
    else
        s = "lens, thickness " + format_double(e.lens.thickness) + ", curvatures " + format_double(e.lens.c1) +
            " and " + format_double(e.lens.c2) + ", semi-diameter " + format_double(e.lens.semi_diameter);
    return s + ", in a medium of index " + format_double(outside_index);
}

void print_plugin_and_profile(const Plugin &plugin, const Profile &profile, std::ostream &out)
{
    print_aligned({plugin_row(plugin), profile_row(profile)}, out);
}

Json document_head(const std::string &path, const std::string &evaluator)
{
    // The strings go in as they are here; printable() is applied in plugin_row(), for text.
    return Json{{"plugin", path}, {"evaluator", evaluator}};
}

Json document_head(const Plugin &plugin)
{
    return document_head(plugin.path(), plugin.evaluator_name());
}

void put_profile(Json &obj, const Profile &profile)
{
    // n0 is passed as an array of one, so that it is written by the same function as the
    // coefficients.
    put_reals(obj, "n0", &profile.n0, 1);
    put_reals(obj, "coef", profile.coef.data(), profile.coef.size());
}

void put_profile_object(Json &obj, const Profile &profile)
{
    // Built as an object of its own and then stored under "profile"; put_profile() by itself would
    // put n0 and coef at the top level of obj.
    Json p;
    put_profile(p, profile);
    obj["profile"] = p;
}

Json element_json(const Element &e)
{
    // The two kinds share only the "kind" key, so a reader of the document has to look at it
    // before the others.
    if (e.kind == Element::Kind::ball)
        return {{"kind", "ball"},
                {"radius", e.ball.radius},
                {"centre", {e.ball.centre.x, e.ball.centre.y, e.ball.centre.z}}};
    return {{"kind", "lens"},
            {"thickness", e.lens.thickness},
            {"curvatures", {e.lens.c1, e.lens.c2}},
            {"semi_diameter", e.lens.semi_diameter}};
}

void put_run(Json &obj, const Element &element, const Profile &profile, double outside_index)
{
    // Assigns by key, so an element, profile or outside_index already in obj is replaced.
    obj["element"] = element_json(element);
    put_profile_object(obj, profile);
    obj["outside_index"] = outside_index;
}

} // namespace grin
