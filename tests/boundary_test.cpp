// The plug-in boundary as a host meets it: what each call reads and writes,
// the reserved argument, repeatability and calls from many threads.
#include <array>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "module_under_test.h"

namespace {

using testing_support::bits;
using testing_support::module_under_test;

// A signalling-NaN pattern no evaluation produces: any output slot that still
// holds it was not written, any guard that lost it was written.
constexpr std::uint64_t canary = 0x7ff4deadbeef5a5aULL;

// Copied as bytes: loading a signalling NaN into an x87 register would quiet it.
void fill_with_canary(double *slots, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(&slots[i], &canary, sizeof canary);
}

const double sample_n0 = 1.6;
const double sample_coef[5] = {0.0031, -0.025, 0.0013, -0.00041, 0.5};
const double sample_xyz[3] = {0.3, -0.7, 1.1};

// A page the process may neither read nor write.
class NoAccessPage {
public:
    NoAccessPage()
    {
#if defined(_WIN32)
        address_ = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
        size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        address_ = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (address_ == MAP_FAILED)
            address_ = nullptr;
#endif
    }
    ~NoAccessPage()
    {
#if defined(_WIN32)
        if (address_)
            VirtualFree(address_, 0, MEM_RELEASE);
#else
        if (address_)
            munmap(address_, size_);
#endif
    }
    void *address() const { return address_; }

private:
    void *address_ = nullptr;
    std::size_t size_ = 0;
};

TEST(TypeQuery, WritesExactlyFourBytes)
{
    const unsigned char fills[] = {0x00, 0x5a, 0xff};
    for (unsigned char fill : fills) {
        SCOPED_TRACE(static_cast<int>(fill));
        unsigned char buffer[16];
        std::memset(buffer, fill, sizeof buffer);
        char *result = module_under_test().type_query()(reinterpret_cast<char *>(buffer + 4));
        EXPECT_EQ(reinterpret_cast<char *>(buffer + 4), result);
        const unsigned char tag[4] = {0x47, 0x52, 0x4e, 0x00};
        EXPECT_EQ(0, std::memcmp(buffer + 4, tag, 4));
        for (int i : {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15})
            EXPECT_EQ(fill, buffer[i]) << "byte " << i - 4 << " relative to the buffer";
        EXPECT_STREQ("GRN", reinterpret_cast<char *>(buffer + 4));
    }
}

TEST(Evaluator, WritesExactlyItsFourReals)
{
    // Each output sits between guards; inputs are checked to be left as they were.
    double n_slot[3];
    double vector_slot[5];
    fill_with_canary(n_slot, 3);
    fill_with_canary(vector_slot, 5);
    double n0 = sample_n0, coef[5], xyz[3];
    std::memcpy(coef, sample_coef, sizeof coef);
    std::memcpy(xyz, sample_xyz, sizeof xyz);

    module_under_test().evaluator()(nullptr, &n0, coef, xyz, &n_slot[1], &vector_slot[1]);

    EXPECT_EQ(canary, bits(n_slot[0]));
    EXPECT_EQ(canary, bits(n_slot[2]));
    EXPECT_EQ(canary, bits(vector_slot[0]));
    EXPECT_EQ(canary, bits(vector_slot[4]));
    EXPECT_NE(canary, bits(n_slot[1]));
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(canary, bits(vector_slot[i])) << "component " << i - 1 << " not written";
    EXPECT_EQ(bits(sample_n0), bits(n0));
    EXPECT_EQ(0, std::memcmp(coef, sample_coef, sizeof coef));
    EXPECT_EQ(0, std::memcmp(xyz, sample_xyz, sizeof xyz));
}

TEST(Evaluator, IgnoresTheReservedArgument)
{
    // A page that faults on any access proves the argument is never touched.
    NoAccessPage trap;
    ASSERT_NE(nullptr, trap.address());
    unsigned char junk[64];
    std::memset(junk, 0xa5, sizeof junk);

    void *const reserved[] = {nullptr, junk, trap.address(), reinterpret_cast<void *>(std::uintptr_t{1})};
    double n_ref, g_ref[3];
    module_under_test().evaluator()(nullptr, &sample_n0, sample_coef, sample_xyz, &n_ref, g_ref);
    for (void *r : reserved) {
        SCOPED_TRACE(r);
        double n, g[3];
        module_under_test().evaluator()(r, &sample_n0, sample_coef, sample_xyz, &n, g);
        EXPECT_EQ(bits(n_ref), bits(n));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bits(g_ref[i]), bits(g[i]));
    }
    for (unsigned char b : junk)
        ASSERT_EQ(0xa5, b);
}

TEST(Evaluator, RepeatedCallsGiveIdenticalBits)
{
    const auto eval = module_under_test().evaluator();
    double n_first, g_first[3];
    eval(nullptr, &sample_n0, sample_coef, sample_xyz, &n_first, g_first);
    for (int i = 0; i < 1000; ++i) {
        if (i % 100 == 0) {
            char tag[4];
            module_under_test().type_query()(tag);
        }
        // Another point in between must leave nothing behind.
        double n, g[3];
        const double other[3] = {i * 0.01, -1.0, 2.5};
        eval(nullptr, &sample_n0, sample_coef, other, &n, g);
        eval(nullptr, &sample_n0, sample_coef, sample_xyz, &n, g);
        ASSERT_EQ(bits(n_first), bits(n));
        for (int j = 0; j < 3; ++j)
            ASSERT_EQ(bits(g_first[j]), bits(g[j]));
    }
}

// Many threads evaluate the same shared inputs into outputs of their own;
// every result must equal the single-threaded one.
TEST(Evaluator, ManyThreadsAtOnceGiveTheSameBits)
{
    constexpr int points = 512;
    std::vector<double> xyz(3 * points);
    for (int i = 0; i < points; ++i) {
        xyz[3 * i + 0] = 0.01 * i - 2.0;
        xyz[3 * i + 1] = 1.5 - 0.007 * i;
        xyz[3 * i + 2] = 0.003 * i;
    }
    const auto eval = module_under_test().evaluator();
    std::vector<double> expected(4 * points);
    for (int i = 0; i < points; ++i)
        eval(nullptr, &sample_n0, sample_coef, &xyz[3 * i], &expected[4 * i], &expected[4 * i + 1]);

    const unsigned threads = std::max(8u, std::thread::hardware_concurrency());
    std::vector<std::vector<double>> out(threads, std::vector<double>(4 * points));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (int i = 0; i < points; ++i)
                    eval(nullptr, &sample_n0, sample_coef, &xyz[3 * i], &out[t][4 * i], &out[t][4 * i + 1]);
        });
    }
    for (std::thread &th : pool)
        th.join();
    for (unsigned t = 0; t < threads; ++t)
        ASSERT_EQ(0, std::memcmp(expected.data(), out[t].data(), expected.size() * sizeof(double)))
            << "thread " << t;
}

#if defined(_WIN32) && defined(__i386__)
// 32-bit Windows keeps the stack only 4-byte aligned, so a host may call in
// with esp at any multiple of 4.  misaligned_call(f, args, m) calls
// f(args[0..5]) with esp = m (mod 16) at the call instruction.
extern "C" void misaligned_call(const void *f, void *const args[6], unsigned m);
asm(R"(
    .text
    .globl _misaligned_call
_misaligned_call:
    pushl %ebp
    movl  %esp, %ebp
    pushl %esi
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
    andl  $-16, %esp
    subl  $48, %esp
    addl  %ecx, %esp
    movl  0(%esi), %eax
    movl  %eax, 0(%esp)
    movl  4(%esi), %eax
    movl  %eax, 4(%esp)
    movl  8(%esi), %eax
    movl  %eax, 8(%esp)
    movl  12(%esi), %eax
    movl  %eax, 12(%esp)
    movl  16(%esi), %eax
    movl  %eax, 16(%esp)
    movl  20(%esi), %eax
    movl  %eax, 20(%esp)
    movl  8(%ebp), %eax
    call  *%eax
    leal  -4(%ebp), %esp
    popl  %esi
    popl  %ebp
    ret
)");

TEST(Evaluator, WorksWithFourByteStackAlignment)
{
    const auto eval = module_under_test().evaluator();
    double n_ref, g_ref[3];
    eval(nullptr, &sample_n0, sample_coef, sample_xyz, &n_ref, g_ref);
    for (unsigned m : {0u, 4u, 8u, 12u}) {
        SCOPED_TRACE(m);
        double n, g[3];
        void *const args[6] = {nullptr, const_cast<double *>(&sample_n0), const_cast<double *>(sample_coef),
                               const_cast<double *>(sample_xyz), &n, g};
        misaligned_call(reinterpret_cast<const void *>(eval), args, m);
        EXPECT_EQ(bits(n_ref), bits(n));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bits(g_ref[i]), bits(g[i]));

        char tag[8] = "xxxxxxx";
        void *const tag_args[6] = {tag, nullptr, nullptr, nullptr, nullptr, nullptr};
        misaligned_call(reinterpret_cast<const void *>(module_under_test().type_query()), tag_args, m);
        EXPECT_STREQ("GRN", tag);
    }
}
#endif

} // namespace
