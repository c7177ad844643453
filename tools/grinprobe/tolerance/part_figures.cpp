// part_figures.cpp -- focus's beam, then the one PSF the Strehl ratio needs,
// sampled as image samples it.
#include "part_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fourier.h"
#include "image.h"
#include "image_from_focus.h"
#include "psf.h"
#include "pupil_function.h"

namespace grin {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The Strehl ratio of the wavefront `waves` of the plane dz beyond the
// pupil's reference: resampled onto the FFT pupil that image would choose
// for planes out to |dz| (its own planes when dz is 0), its PSF at the
// Nyquist rate, its peak.  Only this one transform: the rest of image's
// analysis (MTF, encircled energy, the 25 planes) is not needed here.
double strehl_at(const ImagePupil &pupil, const std::vector<double> &waves, double dz, std::string &why_not)
{
    ImageOptions o;
    const double depth = depth_of_focus(pupil);
    o.focus_range = std::max(o.focus_range, std::fabs(dz) / depth);
    const ImageSampling s = image_sampling(pupil, o);
    if (!s.why_not.empty()) {
        why_not = s.why_not;
        return nan;
    }
    const PupilResampler resampler(pupil, s.fft_pupil);
    SquareFourier fourier(s.nyquist_size);
    const PupilFunction p = resampler.resample(waves);
    return psf_peak(p, psf_of(p, fourier)).strehl;
}

std::string failures_words(const FocusResult &f)
{
    std::string s;
    for (const auto &[status, count] : f.failures)
        s += (s.empty() ? "" : ", ") + std::to_string(count) + " " + status;
    return "rays of the beam did not reach the image (" + s + ")";
}

} // namespace

PartFigures part_figures(const IndexField &field, const Element &element, const PartBeam &beam)
{
    FocusOptions options = beam.options;
    options.threads = 1;
    options.trace.keep_path = false;
    const FocusResult f = analyse_focus(field, element, options);
    PartFigures r{f.first.efl, nan, nan, nan, nan, "", ""};
    if (!f.failures.empty())
        r.why_none = failures_words(f);
    else if (!f.why_no_best_focus.empty() || !std::isfinite(f.best_focus))
        r.why_none = f.why_no_best_focus.empty() ? "no best focus" : f.why_no_best_focus;
    else if (!f.first.why_no_na.empty() || !(f.first.na > 0 && f.first.na < HUGE_VAL))
        r.why_none = f.first.why_no_na.empty() ? "no numerical aperture" : f.first.why_no_na;
    else if (!f.wavefront.why_none.empty())
        r.why_none = f.wavefront.why_none;
    if (!r.why_none.empty())
        return r;

    r.best_focus = f.best_focus;
    const ImagePupil pupil = image_pupil_of(f, options, element);
    if (beam.compensator == Compensator::focus) {
        r.wavefront_rms = f.wavefront.rms;
        r.spot_rms = f.spot_best.rms;
        std::vector<double> waves; // as image takes them, NaN for a ray that did not reach it
        for (const PupilRay &ray : pupil.rays)
            waves.push_back(ray.waves);
        r.strehl = strehl_at(pupil, waves, 0, r.why_no_strehl);
    } else {
        const double dz = beam.image_plane - f.best_focus;
        const std::vector<double> waves = wavefront_at(pupil, dz);
        r.wavefront_rms = wavefront_error(pupil, waves).rms;
        r.spot_rms = rms_spot_at(pupil, dz);
        r.strehl = strehl_at(pupil, waves, dz, r.why_no_strehl);
    }
    return r;
}

} // namespace grin
