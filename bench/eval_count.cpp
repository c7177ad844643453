// eval_count -- runs a given number of passes of the benchmark workload, for
// counting instructions under callgrind (scripts/callgrind-eval.sh).
//
//   eval_count exported|inlined PASSES
//
// Each pass is workload::point_count evaluations.  Loading the module and
// starting the program cost the same for any PASSES, so the difference
// between two counts divided by the difference in evaluations is the cost
// of one evaluation, loop included.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "workload.h"

int main(int argc, char **argv)
{
    const bool exported = argc == 3 && std::strcmp(argv[1], "exported") == 0;
    const bool inlined = argc == 3 && std::strcmp(argv[1], "inlined") == 0;
    char *end = nullptr;
    const long passes = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
    if (!(exported || inlined) || !end || *end != '\0' || passes < 0) {
        std::fprintf(stderr, "usage: eval_count exported|inlined PASSES\n");
        return 2;
    }
    try {
        const grin::Plugin module(workload::module_path());
        const grin::EvaluatorFn eval = module.evaluator();
        const workload::Inputs in;
        workload::Outputs out;
        for (long i = 0; i < passes; ++i) {
            if (exported)
                workload::pass_exported(eval, in, out);
            else
                workload::pass_inlined(in, out);
            workload::compiler_barrier();
        }
        std::printf("%ld evaluations, last n = %a\n", passes * static_cast<long>(workload::point_count),
                    out.n()[workload::point_count - 1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "eval_count: error: loading plug-in: %s\n", e.what());
        return 1;
    }
    return 0;
}
