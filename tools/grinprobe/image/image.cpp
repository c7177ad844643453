// image.cpp -- the analysis in its order: sampling, fits, the PSF and what
// is read from it, then the planes through focus and the best of them.
#include "image.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "fourier.h"
#include "otf.h"
#include "pupil_function.h"
#include "thread_start.h"
#include "turns.h"

namespace grin {

namespace {

std::vector<double> waves_of(const ImagePupil &pupil)
{
    std::vector<double> w;
    for (const PupilRay &r : pupil.rays)
        w.push_back(r.waves);
    return w;
}

// The planes' offsets from the reference, the middle one exactly 0.
std::vector<double> plane_offsets(const ImagePupil &pupil, const ImageOptions &o)
{
    const int count = std::max(1, o.focus_planes);
    const double reach = o.focus_range * depth_of_focus(pupil);
    std::vector<double> dz;
    for (int k = 0; k < count; ++k)
        dz.push_back(count == 1 ? 0 : reach * (2 * k - (count - 1)) / (count - 1));
    return dz;
}

// The plane dz on, its Strehl ratio given.
FocusPlane plane_at(const ImagePupil &pupil, const PupilResampler &resampler, double dz, double strehl)
{
    const double z = pupil.reference_z + dz;
    const std::vector<double> waves = wavefront_at(pupil, dz);
    return {z, rms_spot_at(pupil, dz), wavefront_error(pupil, waves, resampler.fit(waves)).rms, strehl,
            z < pupil.element_back_z, z < pupil.exit_pupil_z};
}

// The Strehl ratio of the plane dz on: its wavefront resampled, its PSF
// at the Nyquist rate, its peak; or, near a peak already found, climbed to
// from there without a transform.
struct StrehlMeter {
    const ImagePupil &pupil;
    const PupilResampler &resampler;

    PsfPeak peak(double dz, SquareFourier &fourier) const
    {
        const PupilFunction p = resampler.resample(wavefront_at(pupil, dz));
        return psf_peak(p, psf_of(p, fourier));
    }
    double at(double dz, SquareFourier &fourier) const { return peak(dz, fourier).strehl; }

    double near(double dz, const PsfPeak &from) const
    {
        const PupilFunction p = resampler.resample(wavefront_at(pupil, dz));
        // A sample of the Nyquist-rate PSF: lambda / (4 NA).
        return climb_to_peak(p, from.x_um, from.y_um, pupil.wavelength_um / (4 * pupil.na)).strehl;
    }
};

// Each plane on its own (a thread takes the next by an atomic index and
// fills its slot), so the planes do not depend on the thread count.
std::vector<FocusPlane> planes_through_focus(const ImagePupil &pupil, const StrehlMeter &meter,
                                             const std::vector<double> &offsets, int fft_size,
                                             unsigned threads)
{
    std::vector<FocusPlane> planes(offsets.size());
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, offsets.size()));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        SquareFourier fourier(fft_size);
        for (std::size_t k; (k = next.fetch_add(1)) < offsets.size();) {
            const double dz = offsets[k];
            planes[k] = plane_at(pupil, meter.resampler, dz, meter.at(dz, fourier));
        }
    };
    run_on_threads(threads, work);
    return planes;
}

// Past an end of the planes while the Strehl ratio still grows there, a
// step at a time (at most as many again as there are planes): the best
// plane met, where the ratio starts to fall again.
struct Reach {
    double dz, strehl;
};

Reach beyond_end(const StrehlMeter &meter, double end_dz, double end_strehl, double inward_strehl, double out,
                 std::size_t planes, SquareFourier &fourier)
{
    Reach best{end_dz, end_strehl};
    double previous = inward_strehl;
    double dz = end_dz, strehl = end_strehl;
    for (std::size_t k = 0; k < planes && strehl > previous; ++k) {
        previous = strehl;
        dz += out;
        strehl = meter.at(dz, fourier);
        if (strehl > best.strehl)
            best = {dz, strehl};
    }
    return best;
}

// The plane of highest Strehl ratio: the best of the planes and of those
// past either end while the ratio grows there, then a golden-section
// search between its neighbours to 1e-4 of the depth of focus.
FocusPlane diffraction_focus(const ImagePupil &pupil, const StrehlMeter &meter,
                             const std::vector<FocusPlane> &planes, double step, SquareFourier &fourier)
{
    std::size_t best = 0;
    for (std::size_t k = 1; k < planes.size(); ++k)
        if (planes[k].strehl > planes[best].strehl)
            best = k;
    Reach peak{planes[best].z - pupil.reference_z, planes[best].strehl};
    if (planes.size() >= 2) {
        const std::size_t last = planes.size() - 1;
        for (const Reach &r : {beyond_end(meter, planes[0].z - pupil.reference_z, planes[0].strehl,
                                          planes[1].strehl, -step, planes.size(), fourier),
                               beyond_end(meter, planes[last].z - pupil.reference_z, planes[last].strehl,
                                          planes[last - 1].strehl, step, planes.size(), fourier)})
            if (r.strehl > peak.strehl)
                peak = r;
    }
    // The peak moves little between the bracket's planes: each is climbed
    // to from where it is at the bracket's middle.
    const PsfPeak from = meter.peak(peak.dz, fourier);
    const double golden = 0x1.3c6ef372fe95p-1; // (sqrt 5 - 1) / 2
    double a = peak.dz - step, b = peak.dz + step;
    double c = b - golden * (b - a), d = a + golden * (b - a);
    double fc = meter.near(c, from), fd = meter.near(d, from);
    while (b - a > 1e-4 * depth_of_focus(pupil)) {
        if (fc >= fd) {
            b = d, d = c, fd = fc;
            c = b - golden * (b - a);
            fc = meter.near(c, from);
        } else {
            a = c, c = d, fc = fd;
            d = a + golden * (b - a);
            fd = meter.near(d, from);
        }
    }
    double dz = fc >= fd ? c : d, strehl = std::max(fc, fd);
    if (peak.strehl > strehl) // the bracket's middle was better than its search
        dz = peak.dz, strehl = peak.strehl;
    return plane_at(pupil, meter.resampler, dz, strehl);
}

struct PsfOffset {
    double x_um, y_um;
};

PsfOffset centre_of(const ImagePupil &pupil, ImageCentre centre, const PsfPeak &peak)
{
    switch (centre) {
    case ImageCentre::chief:
        return {pupil.chief_x * 1e3, pupil.chief_y * 1e3};
    case ImageCentre::peak:
        return {peak.x_um, peak.y_um};
    case ImageCentre::centroid:
        break;
    }
    return {0, 0};
}

// The pupil whose PSF is the given one moved by -c (its origin at c): a
// tilt of (NA / lambda) u.c turns, E'(d) = E(d + c).
PupilFunction centred(const PupilFunction &p, const PsfOffset &c)
{
    PupilFunction moved = p;
    if (c.x_um == 0 && c.y_um == 0)
        return moved;
    const int m = p.samples;
    const double k = p.na / p.wavelength_um;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
            const double x = -1 + (2.0 * i + 1) / m, y = -1 + (2.0 * j + 1) / m;
            std::complex<double> &v = moved.values[std::size_t(j * m + i)];
            if (v != 0.0)
                v *= turn_phasor(k * (x * c.x_um + y * c.y_um));
        }
    return moved;
}

// The PSF at the reference and what it gives: the peak from its
// Nyquist-rate samples (as every plane through focus has them), the MTF
// and the encircled energy from the OTF, the finer samples to be drawn.
void add_image(const ImagePupil &pupil, const ImageOptions &o, const PupilResampler &resampler,
               SquareFourier &nyquist, int psf_size, ImageResult &r)
{
    const PupilFunction p = resampler.resample(waves_of(pupil));
    r.peak = psf_peak(p, psf_of(p, nyquist));
    const PsfOffset centre = centre_of(pupil, o.centre, r.peak);
    r.centre_x_um = centre.x_um;
    r.centre_y_um = centre.y_um;
    const PupilFunction about = centred(p, centre);
    const OtfPair pair = otf_of(about, nyquist);
    const Otf &otf = pair.otf;
    r.mtf = mtf_of(otf, pair.perfect);
    r.cutoff = otf.cutoff;
    SquareFourier fine(psf_size);
    r.psf = psf_of(about, fine);
    r.pupil_na = p.na;
    r.airy_radius_um = airy_ring * pupil.wavelength_um / p.na;
    const EncircledEnergy energy(otf);
    r.radius_50_um = energy.radius_holding(0.5);
    r.radius_80_um = energy.radius_holding(0.8);
    const double reach = std::isfinite(r.radius_80_um) ? std::max(8 * r.airy_radius_um, 3 * r.radius_80_um)
                                                      : energy.window_radius();
    r.encircled = encircled_energy(energy, std::min(energy.window_radius(), reach), std::max(1, o.encircled_points));
    r.transfer = pair;
}

} // namespace

ImageSampling image_sampling(const ImagePupil &pupil, const ImageOptions &o)
{
    const Steepness at_reference = steepness(pupil, waves_of(pupil));
    // The planes' slopes grow away from the reference: the end planes'.
    const std::vector<double> offsets = plane_offsets(pupil, o);
    double largest = at_reference.slope;
    for (const double dz : {offsets.front(), offsets.back()})
        largest = std::max(largest, steepness(pupil, wavefront_at(pupil, dz)).slope);
    return plan_sampling(pupil, at_reference, largest, o.fringe);
}

// The planes through focus and the highest of them, on the FFT that
// r.sampling gives.
void add_through_focus(const ImagePupil &pupil, const ImageOptions &o, ImageResult &r)
{
    const PupilResampler resampler(pupil, r.sampling.fft_pupil);
    SquareFourier nyquist(r.sampling.nyquist_size);
    const StrehlMeter meter{pupil, resampler};
    const std::vector<double> offsets = plane_offsets(pupil, o);
    r.through_focus = planes_through_focus(pupil, meter, offsets, r.sampling.nyquist_size, o.threads);
    const double step = offsets.size() >= 2 ? offsets[1] - offsets[0] : 0.25 * r.depth_of_focus;
    r.diffraction_focus = diffraction_focus(pupil, meter, r.through_focus, step, nyquist);
}

ImageResult analyse_image(const ImagePupil &pupil, const ImageOptions &options)
{
    ImageResult r;
    ImageOptions o = options;
    r.sampling = image_sampling(pupil, o);
    if (!r.sampling.why_not.empty())
        return r;
    r.depth_of_focus = depth_of_focus(pupil);
    add_through_focus(pupil, o, r);
    // A diffraction focus beyond the planes: as many planes, widened about
    // the reference to half a depth of focus or more past it, when the
    // FFT holds the wavefronts of the new end planes.
    const double reach = std::fabs(r.diffraction_focus.z - pupil.reference_z) / r.depth_of_focus;
    if (reach > o.focus_range) {
        ImageOptions wider = o;
        wider.focus_range = std::ceil(reach + 0.5);
        const ImageSampling sampling = image_sampling(pupil, wider);
        if (sampling.why_not.empty()) {
            o = wider;
            r.sampling = sampling;
            add_through_focus(pupil, o, r);
        }
    }
    r.focus_range = o.focus_range;

    const PupilResampler resampler(pupil, r.sampling.fft_pupil);
    SquareFourier nyquist(r.sampling.nyquist_size);
    const std::vector<double> waves = waves_of(pupil);
    r.zernike = resampler.fit(waves);
    if (o.fringe) {
        std::vector<DiscPoint> points;
        for (const PupilRay &ray : pupil.rays)
            points.push_back({ray.x, ray.y});
        r.fringe = fit_zernike(ZernikeOrder::fringe, points, waves);
    }
    r.wavefront = wavefront_error(pupil, waves, r.zernike);
    add_image(pupil, o, resampler, nyquist, r.sampling.psf_size, r);
    return r;
}

} // namespace grin
