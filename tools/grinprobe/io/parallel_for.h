// parallel_for.h -- the one pool of the workbench: independent jobs by
// index on a few threads, each result in a slot of its own, so that what
// a command prints does not depend on how many threads ran it.
#ifndef GRINPROBE_PARALLEL_FOR_H
#define GRINPROBE_PARALLEL_FOR_H

#include <cstddef>
#include <functional>

namespace grin {

// The threads a pool of `jobs` jobs runs on when `threads` are asked for
// (0: one a core): no more than there are jobs, at least one.
unsigned pool_size(unsigned threads, std::size_t jobs);

// job(i, worker) for every i in [0, count), on pool_size(threads, count)
// threads, this one among them; each takes the next i by an atomic index.
// `worker` (below pool_size) names the thread, for scratch of its own; no
// two threads run with one worker at once.  A thread the system refuses
// to start means fewer threads, not a failure (run_on_threads).  The first
// exception a job throws stops the handing out of indices and is thrown
// again here once every thread has stopped.
void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t i, unsigned worker)> &job);

} // namespace grin

#endif
