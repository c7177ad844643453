// trap_page.cpp -- a no-access page whose first touch is caught: a signal
// handler on POSIX, a vectored exception handler on Windows.
#include "trap_page.h"

#include <atomic>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace grin {

namespace {

// The handler sees only these; the page is the only thing it opens.
std::atomic<char *> trap_begin{nullptr};
// Stored before trap_begin, so a handler that sees a page's begin also finds its size.
std::atomic<std::size_t> trap_size{0};
std::atomic<int> trap_touched{0}; // lock-free: safe in a signal handler

// The range is half open: with a 4096-byte page, offset 4095 is inside and 4096 is not. A null
// begin means no page is live, and no address matches.
bool in_trap(const void *address)
{
    const char *a = static_cast<const char *>(address);
    const char *begin = trap_begin.load();
    return begin && a >= begin && a < begin + trap_size.load();
}

#if defined(_WIN32)
PVOID handler_handle = nullptr;

LONG CALLBACK on_access_violation(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    // The faulting address is the second parameter of an access violation, so a record with fewer
    // than two cannot be judged.
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const void *address = reinterpret_cast<const void *>(record->ExceptionInformation[1]);
    if (!in_trap(address))
        return EXCEPTION_CONTINUE_SEARCH;
    DWORD old;
    // If the page cannot be opened the search must go on: continuing execution would repeat the
    // same fault forever.
    if (!VirtualProtect(trap_begin.load(), trap_size.load(), PAGE_READWRITE, &old))
        return EXCEPTION_CONTINUE_SEARCH;
    trap_touched = 1;
    return EXCEPTION_CONTINUE_EXECUTION;
}
#else
// Filled by the constructor; both the handler and the destructor restore from them.
struct sigaction previous_segv, previous_bus;

void on_fault(int signal, siginfo_t *info, void *)
{
    if (in_trap(info->si_addr) &&
        mprotect(trap_begin.load(), trap_size.load(), PROT_READ | PROT_WRITE) == 0) {
        trap_touched = 1;
        return; // the instruction runs again, now on an open page
    }
    // Not ours: put back what was there; the fault repeats and meets it.
    sigaction(signal, signal == SIGSEGV ? &previous_segv : &previous_bus, nullptr);
}
#endif

} // namespace

TrapPage::TrapPage()
{
    if (trap_begin.load())
        throw std::runtime_error("trap page: only one at a time");
#if defined(_WIN32)
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    size_ = system.dwPageSize;
    address_ = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (!address_)
        throw std::runtime_error("trap page: VirtualAlloc failed");
    // The flag is shared by successive pages, so a touch of the last one must be cleared before
    // this one is published.
    trap_touched = 0;
    trap_size.store(size_);
    trap_begin.store(static_cast<char *>(address_));
    // The 1 puts this handler ahead of those already registered, so the fault is seen here first.
    handler_handle = AddVectoredExceptionHandler(1, on_access_violation);
    if (!handler_handle) {
        // A constructor that throws gets no destructor call, so the page is withdrawn and freed by
        // hand.
        trap_begin.store(nullptr);
        VirtualFree(address_, 0, MEM_RELEASE);
        throw std::runtime_error("trap page: cannot install an exception handler");
    }
#else
    size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void *page = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        throw std::runtime_error("trap page: mmap failed");
    address_ = page;
    trap_touched = 0;
    trap_size.store(size_);
    trap_begin.store(static_cast<char *>(address_));
    struct sigaction action = {};
    action.sa_sigaction = on_fault;
    // Without SA_SIGINFO the handler would not be given the siginfo_t that carries the fault
    // address.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // Both signals are taken because some systems report a touch of a protected page as SIGBUS
    // rather than SIGSEGV.
    if (sigaction(SIGSEGV, &action, &previous_segv) != 0 ||
        sigaction(SIGBUS, &action, &previous_bus) != 0) {
        trap_begin.store(nullptr);
        munmap(address_, size_);
        throw std::runtime_error("trap page: cannot install a signal handler");
    }
#endif
}

TrapPage::~TrapPage()
{
#if defined(_WIN32)
    RemoveVectoredExceptionHandler(handler_handle);
    trap_begin.store(nullptr);
    VirtualFree(address_, 0, MEM_RELEASE);
#else
    // Handlers go back before the range is cleared and the page unmapped, so on_fault is not left
    // in place for a page that is gone.
    sigaction(SIGSEGV, &previous_segv, nullptr);
    sigaction(SIGBUS, &previous_bus, nullptr);
    trap_begin.store(nullptr);
    munmap(address_, size_);
#endif
}

// Stays true once set, until the next TrapPage is made; the opened page does not fault again, so
// touches are not counted.
bool TrapPage::touched() const { return trap_touched.load() != 0; }

} // namespace grin
