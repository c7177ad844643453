// plugin_field.cpp -- the plug-in as the tracer's field.
#include "plugin_field.h"

#include "evaluation.h"

namespace grin {

PluginField::PluginField(EvaluatorFn evaluator, const Profile &profile,
                         std::atomic<unsigned long long> *calls)
    : evaluator_(evaluator), profile_(profile), centre_{0, 0, 1 / profile.coef[4]}, calls_(calls)
{
}

void PluginField::evaluate(const void *context, const Vec3 &p, double *n, Vec3 *ngradn)
{
    evaluate_points(context, &p, 1, n, ngradn);
}

// Each call made the careful way (evaluation.h), in one loop for all the
// points.
void PluginField::evaluate_points(const void *context, const Vec3 *p, int count, double *n, Vec3 *ngradn)
{
    const PluginField &f = *static_cast<const PluginField *>(context);
    for (int k = 0; k < count; ++k) {
        const Evaluation e = grin::evaluate(f.evaluator_, f.profile_, {p[k].x, p[k].y, p[k].z});
        n[k] = e.n;
        ngradn[k] = {e.ngradn[0], e.ngradn[1], e.ngradn[2]};
        // Exactly at the profile's centre the plug-in's unit vector is 0/0.
        // The profile is symmetric about that point, so its gradient there is
        // zero (for a1 = 0; for a1 != 0 there is none, and zero is the
        // symmetric choice).  A ray on the axis can land there when the step
        // divides the distance.
        if (!finite(ngradn[k])) {
            const Vec3 q = p[k] - f.centre_;
            if (dot(q, q) == 0)
                ngradn[k] = {0, 0, 0};
        }
    }
    f.counted(count);
}

void PluginField::counted(int calls) const
{
    if (calls_)
        calls_->fetch_add(static_cast<unsigned long long>(calls), std::memory_order_relaxed);
}

} // namespace grin
