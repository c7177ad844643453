// plugin_field.h -- a loaded plug-in's evaluator, for one profile, as the
// tracer's IndexField.
#ifndef GRINPROBE_PLUGIN_FIELD_H
#define GRINPROBE_PLUGIN_FIELD_H

#include <atomic>

#include "plugin_abi.h"
#include "profile.h"
#include "trace.h"

namespace grin {

// Holds what the field's calls need; the IndexField it gives points here,
// so it must outlive every trace that uses it.  With a counter, each call
// adds one to it (relaxed: threads may share it).  Each call is marked on
// the call board with its point (evaluation.h), for a watching parent.
class PluginField {
public:
    PluginField(EvaluatorFn evaluator, const Profile &profile,
                std::atomic<unsigned long long> *calls = nullptr);

    // The profile's centre is where a1 != 0 puts a kink in n (and a3 != 0
    // one in its third derivative).
    IndexField field() const
    {
        const bool smooth = profile_.coef[0] == 0 && profile_.coef[2] == 0;
        return {evaluate, this, finite(centre_), centre_, smooth, evaluate_points};
    }

private:
    static void evaluate(const void *context, const Vec3 &p, double *n, Vec3 *ngradn);
    static void evaluate_points(const void *context, const Vec3 *p, int count, double *n, Vec3 *ngradn);
    void counted(int calls) const;

    EvaluatorFn evaluator_;
    Profile profile_;
    Vec3 centre_; // (0, 0, 1/k)
    std::atomic<unsigned long long> *calls_;
};

} // namespace grin

#endif
