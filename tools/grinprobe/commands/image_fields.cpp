// image_fields.cpp -- a row per field in the common image plane.
#include "image_fields.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "format.h"
#include "table.h"

namespace grin {

// Turns field images already computed in an ImageFieldsRun into JSON for programs or an aligned
// table for people. Both writers take the fields in order; the JSON one also reads each chief ray
// from the beam at the same index, so beams and fields must run in parallel. The JSON holds the
// whole computed MTF, while the table asks mtf_at for three shares of the cutoff. Likewise
// waves[k] belongs to terms[k] in a Zernike fit.
Json zernike_json(const ZernikeFit &fit)
{
    Json terms = Json::array();
    for (std::size_t k = 0; k < fit.terms.size(); ++k)
        terms.push_back({{"j", fit.terms[k].j}, {"n", fit.terms[k].n}, {"m", fit.terms[k].m}, {"waves", fit.waves[k]}});
    return terms;
}

// Linear between computed frequencies cutoff / M apart, where the curve is
// smooth: the error is at most (cutoff / M)^2 / 8 times its curvature.
MtfRow mtf_at(const std::vector<MtfRow> &mtf, double s)
{
    // Needs two rows or more: with one, m is 0 and m - 1 below wraps to a huge index. The rows are
    // taken as evenly spaced from frequency 0 to the cutoff.
    const std::size_t m = mtf.size() - 1;
    const double x = s * double(m);
    // With 11 rows, s = 0.25 gives x = 2.5, k = 2, t = 0.5. At s = 1 the clamp keeps k + 1 in
    // range, and t = 1 yields the last row itself.
    const std::size_t k = std::min(m - 1, static_cast<std::size_t>(x));
    const double t = x - double(k);
    const MtfRow &a = mtf[k], &b = mtf[k + 1];
    return {s * mtf[m].frequency, a.tangential + t * (b.tangential - a.tangential),
            a.sagittal + t * (b.sagittal - a.sagittal), diffraction_limited_mtf(s)};
}

void put_image_fields_json(Json &doc, const ImageFieldsRun &run)
{
    doc["image_plane"] = run.image_plane;
    Json list = Json::array();
    for (std::size_t i = 0; i < run.fields.size(); ++i) {
        const FieldImage &f = run.fields[i];
        const RayTrace &chief = run.beams[i].chief;
        Json j{{"field", f.field_deg}};
        j["chief_ray"] = {{"exit", {chief.exit.x, chief.exit.y, chief.exit.z}},
                          {"direction", {chief.direction.x, chief.direction.y, chief.direction.z}}};
        j["best_focus"] = {{"y", f.best_focus_y}, {"z", f.best_focus_z}};
        j["image_point"] = {{"x", f.image_x}, {"y", f.image_y}};
        j["wavefront"] = {{"rms", f.image.wavefront.rms}, {"pv", f.image.wavefront.pv}};
        j["zernike"] = zernike_json(f.image.zernike);
        j["strehl"] = f.image.peak.strehl;
        Json mtf = Json::array();
        for (const MtfRow &m : f.image.mtf)
            mtf.push_back({{"frequency", m.frequency}, {"tangential", m.tangential}, {"sagittal", m.sagittal},
                           {"diffraction_limit", m.diffraction_limit}});
        j["mtf"] = mtf;
        list.push_back(j);
    }
    doc["fields"] = list;
}

void print_image_fields_text(const ImageFieldsRun &run, std::ostream &out)
{
    const auto g = [](double v, int digits) {
        return std::isfinite(v) ? format_with(("%." + std::to_string(digits) + "g").c_str(), v) : std::string("none");
    };
    out << "\nfields, each about its image point (the rays' centroid) in the image plane z = "
        << g(run.image_plane, 10) << "\n(MTF tangential / sagittal at tenths of each field's cutoff; "
        << "the pupil uniform, as for a tilted beam)\n";
    // A new share in the loop below needs its heading here, since the cells match by position.
    std::vector<TableRow> rows{{"field deg", "image height", "rms wavefront", "Strehl ratio", "MTF 0.2", "MTF 0.5",
                                "MTF 0.8"}};
    for (const FieldImage &f : run.fields) {
        // Below a picometre is the rounding of a point on the axis.
        TableRow row{format_double(f.field_deg), g(std::fabs(f.image_y) < 1e-9 ? 0.0 : f.image_y, 8), g(f.image.wavefront.rms, 4), g(f.image.peak.strehl, 4)};
        for (const double s : {0.2, 0.5, 0.8}) {
            // Too short a curve becomes NaN, which g prints as "none"; this also keeps mtf_at's
            // need for two rows.
            const MtfRow m = f.image.mtf.size() > 1 ? mtf_at(f.image.mtf, s) : MtfRow{0, NAN, NAN, 0};
            row.push_back(g(m.tangential, 3) + " / " + g(m.sagittal, 3));
        }
        rows.push_back(row);
    }
    print_aligned(rows, out);
}

} // namespace grin
