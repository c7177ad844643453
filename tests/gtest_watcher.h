// GoogleTest's watcher thread, started before the tests and waited for.
//
// On Windows GoogleTest starts a thread the first time a thread of the
// program uses one of its thread-local values (SCOPED_TRACE, a failure), to
// free them when that thread ends; it never joins it.  32-bit Wine kills a
// process with SIGSEGV when the process ends while one of its threads is
// still in its own start-up: a test program that used SCOPED_TRACE in a
// short last test then dies after "[  PASSED  ]", more often the busier the
// machine.  So each test program starts the main thread's watcher before
// any test and goes on only once it runs: the loader tells the program's
// TLS callbacks of every thread that has started.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

namespace testing_support::gtest_watcher {

// Set once a thread other than the main one has started.
inline const HANDLE thread_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);

inline void NTAPI on_thread_event(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH)
        SetEvent(thread_started);
}

// In the program's TLS directory: mingw-w64 calls every pointer placed
// between .CRT$XLA and .CRT$XLZ.
__attribute__((section(".CRT$XLF"), used)) static const PIMAGE_TLS_CALLBACK
    thread_event_callback = on_thread_event;

} // namespace testing_support::gtest_watcher
#endif

namespace testing_support {

// Call in main before RUN_ALL_TESTS, while no other thread is running.
inline void start_gtest_watcher()
{
#ifdef _WIN32
    { testing::ScopedTrace first_thread_local(__FILE__, __LINE__, "GoogleTest's watcher"); }
    // Bounded: a GoogleTest that started none would show as slow
    // programs, not as a hung run.
    WaitForSingleObject(gtest_watcher::thread_started, 10000);
#endif
}

} // namespace testing_support
