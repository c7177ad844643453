// focus_text.cpp -- the focus figures for people: what was computed, then
// each figure with the digits its accuracy justifies, or why it is missing.
#include <algorithm>
#include <cmath>

#include "command_output.h"
#include "focus_output.h"
#include "format.h"
#include "table.h"

namespace grin {

namespace {

// Negative zero and a minus before nothing but zeros print unsigned.
std::string unsigned_zero(std::string s)
{
    // A string made up of nothing but '-', '0' and '.' is a zero: "-0.00" loses its sign, while
    // "-0.01" holds a 1 and keeps it.
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

// v with the last digit at the first decimal place not finer than a.
std::string to_within(double v, double a)
{
    // An accuracy of 0.002 has -log10 of about 2.7, rounded up to three decimals, so the last
    // printed digit is as fine as the accuracy or up to ten times finer. The clamp keeps the
    // precision valid in the format: an accuracy of 50 would give -1 and is raised to 0.
    const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(a))), 0, 17);
    return unsigned_zero(format_with(("%." + std::to_string(decimals) + "f").c_str(), v));
}

// Counts significant digits where to_within counts decimals. It suits figures whose error is
// relative to their own size, such as ratios and the beam's spots.
std::string to_digits(double v, int digits)
{
    return unsigned_zero(format_with(("%." + std::to_string(digits) + "g").c_str(), v));
}

// Why a figure is missing, as the text says it: a linear term's kink gets
// its name.
std::string missing(const Profile &profile, const std::string &why)
{
    // rfind with position 0 is a test for a prefix. The short form needs both the prefix and a
    // non-zero first coefficient; any other reason is printed as it stands.
    if (profile.coef[0] != 0 && why.rfind("no paraxial limit", 0) == 0)
        return "none: no paraxial limit (a1 \u2260 0)";
    return "none: " + why;
}

// Everything the text needs to print a figure.
struct Printer {
    // Held by reference, so a Printer must not outlive the profile it was made with;
    // print_focus_text keeps both for the length of one call.
    const Profile &profile;
    double length_accuracy; // of first-order lengths
    int beam;               // digits of the beam's figures

    // Infinity is tested first because isfinite rejects it together with NaN. An infinite length
    // is an answer and prints as one with its reason in brackets, while NaN becomes "none: ..."
    // through missing().
    std::string length(double v, const std::string &why) const
    {
        if (std::isinf(v))
            return "infinite (" + why + ")";
        return std::isfinite(v) ? to_within(v, length_accuracy) : missing(profile, why);
    }
    // A position has no "infinite" form: infinity and NaN both print as "none" with the reason.
    std::string z(double v, const std::string &why) const
    {
        return std::isfinite(v) ? "z = " + to_within(v, length_accuracy) : missing(profile, why);
    }
    // Treats infinity as length() does, but keeps ten significant digits whatever the length
    // accuracy is, since a ratio has no unit to measure that accuracy in.
    std::string ratio(double v, const std::string &why) const
    {
        if (std::isinf(v))
            return "infinite (" + why + ")";
        return std::isfinite(v) ? to_digits(v, 10) : missing(profile, why);
    }
    // The digits follow from the ray tolerance by way of beam_digits. Callers that have already
    // found v finite pass an empty reason, which is then not read.
    std::string of_beam(double v, const std::string &why) const
    {
        return std::isfinite(v) ? to_digits(v, beam) : missing(profile, why);
    }
};

std::string beam_words(const FocusResult &r, const FocusOptions &o)
{
    const std::string n = std::to_string(o.pupil);
    // A finite object distance takes precedence over the field angle, so the angle is not
    // mentioned for a point object.
    const std::string from = std::isfinite(o.object_distance)
                                 ? "from the point object " + format_double(o.object_distance) + " in front"
                                 : o.field_deg == 0 ? "parallel to the axis"
                                                    : "tilted " + format_double(o.field_deg) + " degrees";
    // The semi-diameter and the ray count come from the result, not the options, so they describe
    // the beam that was traced. The count is that of the cells within the circle, not n times n.
    return from +
           ", semi-diameter " + format_double(r.aperture) + " (the entrance pupil), wavelength " +
           format_double(o.wavelength_um) + " um; pupil grid: the cell centres of " + n + " x " + n +
           " cells within the circle (" + std::to_string(r.pupil.size()) + " rays)";
}

// 1e-09 as 1e-9.
std::string short_e(double v)
{
    // With %.1g, 1e-9 prints as "1e-09"; "e-0" is found at index 1 and the character at index 3,
    // the padding zero, is erased. "1e-12" has no such zero and is returned unchanged.
    std::string s = format_with("%.1g", v);
    const std::size_t e = s.find("e-0");
    return e == std::string::npos ? s : s.erase(e + 2, 1);
}

std::string accuracy_words(const FocusResult &r, const FocusOptions &o, int beam)
{
    std::string s = "first order and aberration to " + short_e(first_order_accuracy) +
                    " of the focal length";
    // The spread compares two extrapolations of the first-order figures, so it is quoted only when
    // those figures exist.
    if (r.first.why_none.empty())
        s += " (two extrapolations agree within " + short_e(r.first.spread) + ")";
    return s + "; spots and wavefront to " + std::to_string(beam) + " digits (rays to " +
           short_e(o.trace.tolerance) + " rad)";
}

// A figure and, when it is one, what it means.
std::string with_note(const std::string &figure, const std::string &note)
{
    // Recognises a missing figure by the word that missing() puts first, so the two must change
    // together. An "infinite (...)" figure does not match and still receives its note.
    return figure.rfind("none", 0) == 0 ? figure : figure + "  (" + note + ")";
}

void print_first_order(const Printer &p, const FocusResult &r, double outside, std::ostream &out)
{
    const FirstOrder &f = r.first;
    const std::string &why = f.why_none;
    std::vector<TableRow> rows{{"effective focal length", with_note(p.length(f.efl, why), "1 / power")}};
    // In an outside index of exactly 1, n' / power equals 1 / power, so the row would repeat the
    // one above it; the image f-number below is left out for the same reason.
    if (outside != 1)
        rows.push_back({"image focal length", with_note(p.length(f.image_focal_length, why),
                                                        "n' / power: back principal plane to focus")});
    rows.push_back({"back focal distance", with_note(p.length(f.bfl, why), "back vertex to focus")});
    rows.push_back({"front focal distance", with_note(p.length(f.ffl, why), "front focus to front vertex")});
    // When both planes are missing the shared reason is printed once; when either exists both are
    // printed, each with its own value or reason.
    rows.push_back({"principal planes", std::isfinite(f.front_principal) || std::isfinite(f.back_principal)
                                            ? "front " + p.z(f.front_principal, why) + ", back " +
                                                  p.z(f.back_principal, why)
                                            : p.z(f.front_principal, why)});
    rows.push_back({"paraxial focus", p.z(f.paraxial_focus, why)});
    // A NaN focal length compares false here and picks the converging wording, which with_note
    // then drops because the figure itself is "none".
    const bool diverging = f.efl < 0;
    rows.push_back({"f-number", with_note(p.ratio(f.f_number, why),
                                          diverging ? "|efl| / entrance pupil diameter: a diverging element"
                                                    : "efl / entrance pupil diameter")});
    if (outside != 1)
        rows.push_back({"image f-number", with_note(p.ratio(f.image_f_number, why),
                                                    diverging ? "|f'| / entrance pupil diameter, in the medium"
                                                              : "f' / entrance pupil diameter, in the medium")});
    rows.push_back({"working f-number", with_note(p.ratio(f.working_f_number, f.why_no_na), "1 / (2 NA)")});
    rows.push_back(
        {"numerical aperture", with_note(p.ratio(f.na, f.why_no_na), "n' sin U' of the marginal ray")});
    print_aligned(rows, out);
}

// "about the image point z = 4.1, radius 2.1, through the exit pupil z =
// 2, semi-diameter 1.8"; an image point off the axis as (x, y, z), the
// centroid's rounding (1e-17 off the axis) being no offset.
std::string sphere_words(const Printer &p, const FocusResult &r)
{
    const PupilWavefront &w = r.pupil_wavefront;
    // The threshold scales with the geometry: a centre at z = 4.1 with an aperture of 0.6 treats
    // offsets below 4.7e-12 as zero. Without it, rounding on the axis would force the (x, y, z)
    // form.
    const double rounding = 1e-12 * (std::fabs(w.sphere.centre.z) + r.aperture);
    auto offset = [&](double v) { return p.of_beam(std::fabs(v) < rounding ? 0.0 : v, {}); };
    const std::string x = offset(w.sphere.centre.x), y = offset(w.sphere.centre.y);
    const std::string z = p.of_beam(w.sphere.centre.z, {});
    // Comparing with the text "0" works because offset() turns a small value into exactly 0.0,
    // which %g prints as a single 0.
    return "about the image point " + (x == "0" && y == "0" ? "z = " + z : "(" + x + ", " + y + ", " + z + ")") +
           ", radius " + p.of_beam(w.sphere.radius, {}) + ", through the exit pupil z = " +
           p.of_beam(w.exit_pupil.z, {}) + ", semi-diameter " + p.of_beam(w.exit_pupil.semi_diameter, {});
}

void print_beam(const Printer &p, const FocusResult &r, const FocusOptions &o, std::ostream &out)
{
    // The RMS decides for the pair: when it is not finite, the reason replaces both sizes and is
    // printed once.
    auto spot = [&](const SpotSize &s) {
        return std::isfinite(s.rms) ? "rms " + p.of_beam(s.rms, s.why_none) + ", geometric " +
                                          p.of_beam(s.geometric, s.why_none)
                                    : p.of_beam(s.rms, s.why_none);
    };
    const Wavefront &w = r.wavefront;
    std::string best = std::isfinite(r.best_focus) ? "z = " + p.of_beam(r.best_focus, {})
                                                   : p.of_beam(r.best_focus, r.why_no_best_focus);
    if (r.best_focus_inside)
        best += " (inside the element)";
    std::vector<TableRow> rows{
        {"best focus", best},
        {std::isfinite(o.object_distance) ? "spot at paraxial image" : "spot at paraxial focus", spot(r.spot_paraxial)},
        {"spot at best focus", spot(r.spot_best)},
        {"wavefront at " + format_double(o.wavelength_um) + " um",
         std::isfinite(w.rms) ? "rms " + p.of_beam(w.rms, {}) + " waves, peak to valley " +
                                    p.of_beam(w.pv, {}) + " waves (piston and tilt removed; lengths in mm)"
                              : p.of_beam(w.rms, w.why_none)}};
    // sphere_words passes empty reasons, so it may be called only when there is a sphere to
    // describe.
    if (std::isfinite(r.pupil_wavefront.sphere.radius))
        rows.push_back({"reference sphere", sphere_words(p, r)});
    print_aligned(rows, out);
}

void print_lsa(const Printer &p, const FocusResult &r, std::ostream &out)
{
    out << "\nlongitudinal spherical aberration\n";
    std::vector<TableRow> rows{{"height", "focus z", "lsa"}};
    std::vector<std::string> notes;
    for (const LsaRow &row : r.lsa) {
        auto cell = [&](double v) { return std::isfinite(v) ? to_within(v, p.length_accuracy) : "none"; };
        rows.push_back({to_digits(row.height, 10), cell(row.focus), cell(row.lsa)});
        // Table cells say just "none"; each different reason is collected once, in order of first
        // appearance, and printed below the table so that many failed heights do not repeat it.
        if (!row.why_none.empty() &&
            std::find(notes.begin(), notes.end(), row.why_none) == notes.end())
            notes.push_back(row.why_none);
    }
    print_aligned(rows, out);
    for (const std::string &n : notes)
        out << missing(p.profile, n) << '\n';
}

} // namespace

std::string ray_words(const FocusResult &r)
{
    if (r.failures.empty())
        return "all " + std::to_string(r.rays) + " reached the image";
    int failed = 0;
    std::string names;
    for (const auto &f : r.failures) {
        failed += f.second;
        names += (names.empty() ? "" : ", ") + std::to_string(f.second) + " " + f.first;
    }
    return std::to_string(failed) + " of " + std::to_string(r.rays) +
           " did not reach the image: " + names;
}

int beam_digits(double tolerance)
{
    // A tolerance of 1e-9 gives 9 - 3 = 6 digits and 1e-12 gives 9, the upper limit. A coarse 1e-3
    // would give 0 and is raised to 2.
    return std::clamp(static_cast<int>(std::floor(-std::log10(tolerance))) - 3, 2, 9);
}

void print_focus_text(const Plugin &plugin, const Profile &profile, const FocusSettings &settings,
                      const FocusResult &r, std::ostream &out)
{
    const FocusOptions &o = settings.options;
    const int beam = beam_digits(o.trace.tolerance);
    // First-order accuracy is relative to the focal length, so it needs a length to become an
    // absolute one. Without a finite focal length the element's largest aperture stands in, which
    // keeps the decimals meaningful.
    const double scale = std::isfinite(r.first.image_focal_length) ? std::fabs(r.first.image_focal_length)
                                                                   : max_aperture(settings.element);
    const Printer p{profile, first_order_accuracy * scale, beam};
    print_plugin_and_profile(plugin, profile, out);
    print_aligned({{"element", element_words(settings.element, o.trace.outside_index)},
                   {"beam", beam_words(r, o)},
                   {"rays", ray_words(r)},
                   {"figures", accuracy_words(r, o, beam)}},
                  out);
    out << '\n';
    // An infinite focal length already shows this reason in its own row, so the separate line is
    // printed only for the other cases.
    if (!r.first.why_none.empty() && !std::isinf(r.first.efl))
        out << r.first.why_none << "\n\n";
    print_first_order(p, r, o.trace.outside_index, out);
    print_beam(p, r, o, out);
    print_lsa(p, r, out);
}

} // namespace grin
