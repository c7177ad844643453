// trap_page.h -- a page of memory nobody may touch, and a way to see
// whether somebody did.
//
// The page is mapped without access.  A read or write of it faults; the
// fault handler then opens the page, notes the touch and lets the faulting
// instruction run again, so a plug-in that uses an argument it must ignore
// is reported instead of crashing the workbench.  A fault anywhere else is
// left to whatever handled it before.  One TrapPage at a time.
#ifndef GRINPROBE_TRAP_PAGE_H
#define GRINPROBE_TRAP_PAGE_H

#include <cstddef>

namespace grin {

class TrapPage {
public:
    // Throws std::runtime_error when the page or the handler cannot be had.
    TrapPage();
    ~TrapPage();
    TrapPage(const TrapPage &) = delete;
    TrapPage &operator=(const TrapPage &) = delete;

    void *address() const { return address_; }
    std::size_t size() const { return size_; }

    // Whether anything read or wrote the page since it was made.
    bool touched() const;

private:
    void *address_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace grin

#endif
