// What Windows shows in the DLL's properties: its version resource, read
// the way Explorer reads it (GetFileVersionInfo, VerQueryValue), with the
// project's version in both the numbers and the strings.
#if defined(_WIN32)

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "module_under_test.h"

namespace {

struct VersionInfo {
    std::vector<char> data; // empty: the file has no version resource

    explicit VersionInfo(const std::string &path)
    {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        if (size == 0)
            return;
        data.resize(size);
        if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()))
            data.clear();
    }

    const VS_FIXEDFILEINFO *fixed() const
    {
        void *at = nullptr;
        UINT size = 0;
        if (data.empty() || !VerQueryValueA(data.data(), "\\", &at, &size) || size < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return static_cast<const VS_FIXEDFILEINFO *>(at);
    }

    // A value of the U.S. English, Unicode string table; "(none)" if absent.
    std::string text(const char *name) const
    {
        const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
        void *at = nullptr;
        UINT size = 0;
        if (data.empty() || !VerQueryValueA(data.data(), key.c_str(), &at, &size) || size == 0)
            return "(none)";
        return static_cast<const char *>(at);
    }
};

TEST(VersionResource, CarriesTheProjectVersionNameAndDescription)
{
    const VersionInfo info(testing_support::module_under_test().path());
    ASSERT_FALSE(info.data.empty()) << "no version resource in " << testing_support::module_under_test().path();
    const VS_FIXEDFILEINFO *fixed = info.fixed();
    ASSERT_NE(nullptr, fixed);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    // Four 16-bit parts, major first: MAJOR.MINOR in the high word, PATCH.0 in the low one.
    const DWORD high = (TOLM_UDG_SPH_VERSION_MAJOR << 16) | TOLM_UDG_SPH_VERSION_MINOR;
    const DWORD low = TOLM_UDG_SPH_VERSION_PATCH << 16;
    EXPECT_EQ(high, fixed->dwFileVersionMS);
    EXPECT_EQ(low, fixed->dwFileVersionLS);
    EXPECT_EQ(high, fixed->dwProductVersionMS);
    EXPECT_EQ(low, fixed->dwProductVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_DLL), fixed->dwFileType);

    EXPECT_EQ(TOLM_UDG_SPH_VERSION, info.text("FileVersion"));
    EXPECT_EQ(TOLM_UDG_SPH_VERSION, info.text("ProductVersion"));
    EXPECT_EQ("tolm_udg_sph.dll", info.text("OriginalFilename"));
    EXPECT_EQ("tolm_udg_sph", info.text("ProductName"));
    EXPECT_NE(std::string::npos, info.text("FileDescription").find("gradient-index"))
        << info.text("FileDescription");
}

} // namespace

#endif
