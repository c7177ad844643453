// trace_command.cpp -- placeholder until the tracer lands.
#include "trace_command.h"

namespace grin {

int run_trace(const Plugin &, const TraceSettings &, std::ostream &, std::ostream &err)
{
    err << "grinprobe: error: trace: not built yet\n";
    return 1;
}

} // namespace grin
