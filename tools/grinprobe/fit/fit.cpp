// fit.cpp -- the least-squares profile, by a QR factor updated a block of
// points at a time.
//
// Stacking the triangle R of the points so far on top of new rows and
// factoring again gives the triangle of all of them (Q stays implicit), so
// the solution and its condition come from a (free + 1)-square matrix at
// the end: R = [R11 c; 0 rho], terms from R11 x = c, |rho| the residual norm.
#include "fit.h"

#include <cmath>
#include <limits>

#include <Eigen/Dense>

namespace grin {

namespace {

// Rows gathered before each fold: large enough that a fold's cost is that
// of the rows, small enough to stay in cache.
constexpr int block_rows = 512;

using Rows = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using RowsView = Eigen::Map<Rows>;

} // namespace

ProfileFit::ProfileFit(const HeldTerms &held, double r_scale)
    : held_(held), r_scale_(r_scale), free_(held.free_count()),
      triangle_(static_cast<std::size_t>((free_ + 1) * (free_ + 1)), 0.0),
      rows_(static_cast<std::size_t>(block_rows * (free_ + 1)))
{
}

void ProfileFit::add(double r, double n, double weight)
{
    if (!(weight > 0))
        return;
    ++points_;
    const double root_w = std::sqrt(weight);
    const double s = r / r_scale_;
    // The held terms go to the right-hand side, in r itself: they are
    // given for the profile as the plug-in evaluates it.
    double *row = &rows_[static_cast<std::size_t>(buffered_ * (free_ + 1))];
    double target = n, r_power = 1, s_power = 1;
    for (int j = 0; j < term_count; ++j) {
        if (held_.held[j])
            target -= held_.value[j] * r_power;
        else
            *row++ = root_w * s_power;
        r_power *= r;
        s_power *= s;
    }
    *row = root_w * target;
    if (++buffered_ == block_rows)
        fold();
}

void ProfileFit::fold()
{
    if (buffered_ == 0)
        return;
    const int size = free_ + 1;
    RowsView triangle(triangle_.data(), size, size);
    Eigen::MatrixXd stacked(size + buffered_, size);
    stacked.topRows(size) = triangle;
    stacked.bottomRows(buffered_) = RowsView(rows_.data(), buffered_, size);
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(stacked);
    triangle = qr.matrixQR().topRows(size).triangularView<Eigen::Upper>();
    buffered_ = 0;
}

FitResult ProfileFit::solve()
{
    fold();
    FitResult result;
    result.terms = held_.value;
    if (free_ == 0) {
        result.condition = 1;
        return result;
    }
    const RowsView triangle(triangle_.data(), free_ + 1, free_ + 1);
    const Eigen::MatrixXd r11 = triangle.topLeftCorner(free_, free_);
    const Eigen::VectorXd c = triangle.col(free_).head(free_);

    // The singular values of R11 are those of the weighted, scaled problem.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(r11);
    const double largest = svd.singularValues()(0);
    const double smallest = svd.singularValues()(free_ - 1);
    result.condition = smallest > 0 ? largest / smallest : std::numeric_limits<double>::infinity();

    // Column pivoting: a rank-deficient R11 still gives a finite answer.
    const Eigen::VectorXd x = Eigen::ColPivHouseholderQR<Eigen::MatrixXd>(r11).solve(c);

    // Back from s to r: a_j = x_j / r_scale^j.
    Eigen::Index column = 0;
    double scale_power = 1;
    for (int j = 0; j < term_count; ++j) {
        if (!held_.held[j])
            result.terms[j] = x(column++) / scale_power;
        scale_power *= r_scale_;
    }
    return result;
}

} // namespace grin
