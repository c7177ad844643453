// fp_keeper.cpp -- the state put back, and the first change remembered.
#include "fp_keeper.h"

#include <mutex>

#include "format.h"

namespace grin {

namespace fp_keeper_detail {
bool keeping = false;
FpControl reference;
} // namespace fp_keeper_detail

namespace {
std::mutex first_mutex;
std::string first;
} // namespace

void keep_fp_control(const FpControl &reference)
{
    fp_keeper_detail::reference = reference;
    fp_keeper_detail::keeping = true;
}

std::string first_fp_change()
{
    const std::lock_guard<std::mutex> lock(first_mutex);
    return first;
}

void fp_keeper_detail::put_back(const FpControl &found, const char *where, const std::array<double, 3> *point)
{
    write_fp_control(reference);
    const std::lock_guard<std::mutex> lock(first_mutex);
    if (!first.empty())
        return;
    // The thread's count on the call board: odd while a call runs, so this
    // call is number (count + 1) / 2 of its thread, loading included.
    const std::uint32_t count = call_board_detail::holder.calls;
    first = point ? "in call " + std::to_string((count + 1) / 2) + " of its thread, at " + point_text(*point)
                  : std::string(where);
    first += ": " + fp_control_changes(reference, found);
}

} // namespace grin
