// dop853.h -- the explicit Runge-Kutta pair 8(5,3) of Dormand and Prince
// as Hairer and Wanner's DOP853 steps it (Hairer, Norsett, Wanner, Solving
// Ordinary Differential Equations I, 2nd ed., II.10): twelve stages of
// order 8, an error estimate that blends the embedded 5th- and 3rd-order
// differences, and the standard controller with its published factors.  A
// benchmark peer (bench/ only), written by hand because neither GSL nor
// Boost.Odeint has it; its dense output is not needed.  The coefficients
// are those of the published tableau (to 30 digits, as in dop853.f and
// SciPy's dop853_coefficients.py); dop853_check tests them.
#ifndef TOLM_UDG_SPH_BENCH_DOP853_H
#define TOLM_UDG_SPH_BENCH_DOP853_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace dop853 {

constexpr int stages = 12;

// Nodes c_i, the matrix a_ij (j < i) and the weights b_i, in long double so
// that their checks see more than double's digits.
constexpr long double c[stages] = {
    0.0L,
    0.526001519587677318785587544488e-01L,
    0.789002279381515978178381316732e-01L,
    0.118350341907227396726757197510L,
    0.281649658092772603273242802490L,
    0.333333333333333333333333333333L,
    0.25L,
    0.307692307692307692307692307692L,
    0.651282051282051282051282051282L,
    0.6L,
    0.857142857142857142857142857142L,
    1.0L,
};

constexpr long double a[stages][stages] = {
    {},
    {5.26001519587677318785587544488e-2L},
    {1.97250569845378994544595329183e-2L, 5.91751709536136983633785987549e-2L},
    {2.95875854768068491816892993775e-2L, 0, 8.87627564304205475450678981324e-2L},
    {2.41365134159266685502369798665e-1L, 0, -8.84549479328286085344864962717e-1L,
     9.24834003261792003115737966543e-1L},
    {3.7037037037037037037037037037e-2L, 0, 0, 1.70828608729473871279604482173e-1L,
     1.25467687566822425016691814123e-1L},
    {3.7109375e-2L, 0, 0, 1.70252211019544039314978060272e-1L, 6.02165389804559606850219397283e-2L,
     -1.7578125e-2L},
    {3.70920001185047927108779319836e-2L, 0, 0, 1.70383925712239993810214054705e-1L,
     1.07262030446373284651809199168e-1L, -1.53194377486244017527936158236e-2L,
     8.27378916381402288758473766002e-3L},
    {6.24110958716075717114429577812e-1L, 0, 0, -3.36089262944694129406857109825L,
     -8.68219346841726006818189891453e-1L, 2.75920996994467083049415600797e1L,
     2.01540675504778934086186788979e1L, -4.34898841810699588477366255144e1L},
    {4.77662536438264365890433908527e-1L, 0, 0, -2.48811461997166764192642586468L,
     -5.90290826836842996371446475743e-1L, 2.12300514481811942347288949897e1L,
     1.52792336328824235832596922938e1L, -3.32882109689848629194453265587e1L,
     -2.03312017085086261358222928593e-2L},
    {-9.3714243008598732571704021658e-1L, 0, 0, 5.18637242884406370830023853209L,
     1.09143734899672957818500254654L, -8.14978701074692612513997267357L,
     -1.85200656599969598641566180701e1L, 2.27394870993505042818970056734e1L,
     2.49360555267965238987089396762L, -3.0467644718982195003823669022L},
    {2.27331014751653820792359768449L, 0, 0, -1.05344954667372501984066689879e1L,
     -2.00087205822486249909675718444L, -1.79589318631187989172765950534e1L,
     2.79488845294199600508499808837e1L, -2.85899827713502369474065508674L,
     -8.87285693353062954433549289258L, 1.23605671757943030647266201528e1L,
     6.43392746015763530355970484046e-1L},
};

constexpr long double b[stages] = {
    5.42937341165687622380535766363e-2L, 0, 0, 0, 0,
    4.45031289275240888144113950566L,    1.89151789931450038304281599044L,
    -5.8012039600105847814672114227L,    3.1116436695781989440891606237e-1L,
    -1.52160949662516078556178806805e-1L, 2.01365400804030348374776537501e-1L,
    4.47106157277725905176885569043e-2L,
};

// The 3rd-order weights bhh, on stages 1, 9 and 12: b - bhh is the
// 3rd-order difference.
constexpr long double bhh1 = 0.244094488188976377952755905512L, bhh9 = 0.733846688281611857341361741547L,
                      bhh12 = 0.220588235294117647058823529412e-1L;

// The 5th-order difference's weights.
constexpr long double e5[stages] = {
    0.1312004499419488073250102996e-1L, 0, 0, 0, 0,
    -0.1225156446376204440720569753e1L, -0.4957589496572501915214079952L,
    0.1664377182454986536961530415e1L,  -0.3503288487499736816886487290L,
    0.3341791187130174790297318841L,    0.8192320648511571246570742613e-1L,
    -0.2235530786388629525884427845e-1L,
};

// The same in double, rounded once, for the step.
struct Tableau {
    double a[stages][stages], b[stages], e5[stages], bhh1, bhh9, bhh12;
};
constexpr Tableau in_double()
{
    Tableau t{};
    for (int i = 0; i < stages; ++i) {
        for (int j = 0; j < i; ++j)
            t.a[i][j] = static_cast<double>(a[i][j]);
        t.b[i] = static_cast<double>(b[i]);
        t.e5[i] = static_cast<double>(e5[i]);
    }
    t.bhh1 = static_cast<double>(bhh1);
    t.bhh9 = static_cast<double>(bhh9);
    t.bhh12 = static_cast<double>(bhh12);
    return t;
}
constexpr Tableau tableau = in_double();

template <std::size_t N>
using Vector = std::array<double, N>;

// One step of h from y, k1 = f(y) given: y1, and the two differences'
// sums err5 = sum e5_i k_i and err3 = sum (b_i - bhh_i) k_i (not yet
// times h).  f(y, dydt) is the system.
template <class System, std::size_t N>
void step(const System &f, const Vector<N> &y, const Vector<N> &k1, double h, Vector<N> &y1, Vector<N> &err5,
          Vector<N> &err3)
{
    const Tableau &t = tableau;
    Vector<N> k[stages];
    k[0] = k1;
    for (int s = 1; s < stages; ++s) {
        Vector<N> ys;
        for (std::size_t i = 0; i < N; ++i) {
            double sum = 0;
            for (int j = 0; j < s; ++j)
                if (t.a[s][j] != 0)
                    sum += t.a[s][j] * k[j][i];
            ys[i] = y[i] + h * sum;
        }
        f(ys, k[s]);
    }
    for (std::size_t i = 0; i < N; ++i) {
        double sum = 0, d5 = 0;
        for (int j = 0; j < stages; ++j)
            if (t.b[j] != 0) {
                sum += t.b[j] * k[j][i];
                d5 += t.e5[j] * k[j][i];
            }
        y1[i] = y[i] + h * sum;
        err5[i] = d5;
        err3[i] = sum - (t.bhh1 * k[0][i] + t.bhh9 * k[8][i] + t.bhh12 * k[11][i]);
    }
}

// The blended error of the step in units of the tolerance sk on each
// component (DOP853's: |h| E5^2 / sqrt(N (E5^2 + 0.01 E3^2)), E the
// differences' root sums of squares over sk): the step stands at <= 1.
template <std::size_t N>
double error(double h, const Vector<N> &err5, const Vector<N> &err3, double sk)
{
    double e5sq = 0, e3sq = 0;
    for (std::size_t i = 0; i < N; ++i) {
        e5sq += (err5[i] / sk) * (err5[i] / sk);
        e3sq += (err3[i] / sk) * (err3[i] / sk);
    }
    double deno = e5sq + 0.01 * e3sq;
    if (deno <= 0)
        deno = 1;
    return std::fabs(h) * e5sq * std::sqrt(1 / (static_cast<double>(N) * deno));
}

// The controller with DOP853's defaults: safety 0.9, the new step within
// 0.333..6 times the old, exponent 1/8, no Lund stabilisation (beta 0);
// after a rejection the next accepted step does not grow.
class Controller {
public:
    void reset() { rejected_ = false; }
    // Whether a step of h with this error stands; *h_next either way.
    bool judge(double h, double err, double *h_next)
    {
        constexpr double safe = 0.9, facc1 = 1 / 0.333, facc2 = 1 / 6.0, expo = 1.0 / 8;
        const double fac11 = std::pow(err, expo);
        if (!(err <= 1)) {
            *h_next = h / std::min(facc1, fac11 / safe);
            rejected_ = true;
            return false;
        }
        double h_new = h / std::max(facc2, std::min(facc1, fac11 / safe));
        if (rejected_)
            h_new = std::min(h_new, h);
        rejected_ = false;
        *h_next = h_new;
        return true;
    }

private:
    bool rejected_ = false;
};

} // namespace dop853

#endif
