// focus_json.cpp -- the focus figures as one document for programs.
#include <cmath>

#include "command_output.h"
#include "focus_output.h"

namespace grin {

namespace {

// obj[key] = v, and where v is not a number (JSON null) the reason beside
// it as obj[key + "_reason"].
void put(Json &obj, const std::string &key, double v, const std::string &why)
{
    // The key is written whether or not v is finite, so a reader finds the same keys in each
    // document. An infinite v is told apart from a missing one by the reason's prefix:
    // "efl_reason" then begins with "infinite: ".
    obj[key] = v;
    if (!std::isfinite(v))
        obj[key + "_reason"] = std::isinf(v) ? "infinite: " + why : why;
}

} // namespace

namespace {

Json run_json(const Plugin &plugin, const Profile &profile, const FocusSettings &s, const FocusResult &r)
{
    const FocusOptions &o = s.options;
    Json doc = document_head(plugin);
    put_run(doc, s.element, profile, o.trace.outside_index);
    // The aperture is the one the result reports, not the one in the options. pupil_grid is N, the
    // cells along one side, while pupil_rays counts the rays in the result's pupil, so it is not
    // simply N squared.
    doc["beam"] = {{"aperture", r.aperture},       {"pupil_grid", o.pupil},
                   {"pupil_rays", r.pupil.size()}, {"field", o.field_deg},
                   {"wavelength", o.wavelength_um}, {"tolerance", o.trace.tolerance}};
    // The failures are kept by status and summed as well: of 200 rays with 3 lost to one status
    // and 2 to another, reached_image is 195.
    int failed = 0;
    Json failures = Json::object();
    for (const auto &f : r.failures) {
        failures[f.first] = f.second;
        failed += f.second;
    }
    doc["rays"] = {{"traced", r.rays}, {"reached_image", r.rays - failed}, {"failed", failures}};
    Json accuracy{{"first_order", first_order_accuracy}, {"paraxial_tolerance", paraxial_tolerance}};
    put(accuracy, "paraxial_spread", r.first.spread, r.first.why_none);
    doc["accuracy"] = accuracy;
    return doc;
}

void put_first_order(Json &doc, const FocusResult &r)
{
    const FirstOrder &f = r.first;
    // One reason serves all the figures of the paraxial limit. The working f-number and the NA
    // further down carry why_no_na instead, since they can be missing for a reason of their own.
    const std::string &why = f.why_none;
    put(doc, "efl", f.efl, why);
    put(doc, "image_focal_length", f.image_focal_length, why);
    put(doc, "bfl", f.bfl, why);
    put(doc, "ffl", f.ffl, why);
    Json planes;
    put(planes, "front", f.front_principal, why);
    put(planes, "back", f.back_principal, why);
    doc["principal_planes"] = planes;
    put(doc, "paraxial_focus", f.paraxial_focus, why);
    put(doc, "f_number", f.f_number, why);
    put(doc, "image_f_number", f.image_f_number, why);
    put(doc, "working_f_number", f.working_f_number, f.why_no_na);
    put(doc, "na", f.na, f.why_no_na);
    Json lsa = Json::array();
    for (const LsaRow &row : r.lsa) {
        Json j{{"height", row.height}};
        put(j, "focus", row.focus, row.why_none);
        put(j, "lsa", row.lsa, row.why_none);
        lsa.push_back(j);
    }
    doc["lsa"] = lsa;
}

void put_beam_figures(Json &doc, const FocusResult &r)
{
    put(doc, "best_focus", r.best_focus, r.why_no_best_focus);
    doc["best_focus_inside"] = r.best_focus_inside;
    Json spot;
    // The pairs hold references, so the two spots are not copied. Only the first has to spell out
    // its type; the second takes it over.
    for (const auto &[name, s] : {std::pair<const char *, const SpotSize &>{"paraxial", r.spot_paraxial},
                                  {"best", r.spot_best}}) {
        Json j;
        put(j, "rms", s.rms, s.why_none);
        put(j, "geometric", s.geometric, s.why_none);
        spot[name] = j;
    }
    doc["spot"] = spot;
    const PupilWavefront &w = r.pupil_wavefront;
    Json wave{{"wavelength", r.wavefront.wavelength_um}};
    put(wave, "rms", r.wavefront.rms, r.wavefront.why_none);
    put(wave, "pv", r.wavefront.pv, r.wavefront.why_none);
    Json pupil;
    put(pupil, "z", w.exit_pupil.z, w.exit_pupil.why_none);
    put(pupil, "semi_diameter", w.exit_pupil.semi_diameter, w.exit_pupil.why_none);
    wave["exit_pupil"] = pupil;
    Json sphere;
    // put handles a single number, so the point is written by hand: three coordinates, or null
    // with a reason. A missing best focus is named first, and the wavefront's own reason is used
    // only when there is a best focus.
    if (finite(w.sphere.centre)) {
        sphere["centre"] = {w.sphere.centre.x, w.sphere.centre.y, w.sphere.centre.z};
    } else {
        sphere["centre"] = nullptr;
        sphere["centre_reason"] = r.why_no_best_focus.empty() ? r.wavefront.why_none : r.why_no_best_focus;
    }
    put(sphere, "radius", w.sphere.radius, r.wavefront.why_none);
    wave["reference_sphere"] = sphere;
    doc["wavefront"] = wave;
}

} // namespace

// The three steps write separate keys into one document. document() in the focus command adds the
// colour, object and field keys to what is returned here.
Json focus_json(const Plugin &plugin, const Profile &profile, const FocusSettings &settings, const FocusResult &r)
{
    Json doc = run_json(plugin, profile, settings, r);
    put_first_order(doc, r);
    put_beam_figures(doc, r);
    return doc;
}

} // namespace grin
