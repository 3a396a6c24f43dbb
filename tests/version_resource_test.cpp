// The version resource each Win32 DLL carries, read back as Windows reads
// it, against the information block the same DLL writes when the host starts
// it: the texts come from one place and must say the same.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "kt27_version.h"
#include "plugin_host.h"

namespace {

// Checks the version resource of two plugin DLLs against the project's version macros and the
// texts a started plugin reports. For each Dll value, SetUp reads the file's version block into
// data_, and both tests query that buffer: one the fixed binary fields, the other the strings,
// through Text. Text needs data_ filled first; a failed assertion in SetUp keeps gtest from
// running the test body.
struct Dll {
  const char* plugin;
  const char* fileName;
};
void PrintTo(const Dll& dll, std::ostream* out) { *out << dll.fileName; }

class VersionResource : public PluginHostTest, public ::testing::WithParamInterface<Dll> {
 protected:
  void SetUp() override {
    const std::string path = PluginPath(GetParam().plugin);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_NE(size, 0u) << path << " has no version resource (error " << GetLastError() << ")";
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data_.data()));
  }

  // The string of that name in the resource's first translation; empty if none.
  std::string Text(const char* name) {
    struct Translation {
      WORD language, codePage;
    }* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data_.data(), "\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof *translation)
      return {};
    char key[64];
    // Language 0x0409 with code page 0x04b0 makes the key \StringFileInfo\040904b0\ProductName for
    // the name ProductName.
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                  translation->codePage, name);
    char* text = nullptr;
    if (!VerQueryValueA(data_.data(), key, reinterpret_cast<void**>(&text), &length) || !text)
      return {};
    // The query left a pointer into data_; the returned std::string is a copy of that text.
    return text;
  }

  std::vector<char> data_;
};

// The project's version, e.g. 1.2.3 as 1.2.3.0.
TEST_P(VersionResource, FixedVersionsAreTheProjects) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(data_.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof *fixed);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two 16-bit parts, the more significant first: 1.2.3 gives high 0x00010002 and
  // low 0x00030000, the fourth part being zero.
  const DWORD high = (KT27_VERSION_MAJOR << 16) | KT27_VERSION_MINOR;
  const DWORD low = KT27_VERSION_PATCH << 16;
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_P(VersionResource, TextsAreThoseOfTheInformationBlock) {
  const int p = LoadAndStart(GetParam().plugin);
  const std::string name = host.Plugin(p).InfoText(offsetof(PluginInfo, name));
  const std::string maker = host.Plugin(p).InfoText(offsetof(PluginInfo, maker));
  // Text returns an empty string for a missing entry, so without these checks a text absent on
  // both sides would compare equal.
  ASSERT_FALSE(name.empty());
  ASSERT_FALSE(maker.empty());
  EXPECT_EQ(Text("ProductName"), name);
  EXPECT_EQ(Text("FileDescription"), name);
  EXPECT_EQ(Text("CompanyName"), maker);
  EXPECT_EQ(Text("OriginalFilename"), GetParam().fileName);
  EXPECT_EQ(Text("FileVersion"), KT27_VERSION ".0");
  EXPECT_EQ(Text("ProductVersion"), KT27_VERSION ".0");
}

// Test names take the plugin name because gtest allows only letters, digits and underscores there,
// which rules out the dot in fileName.
INSTANTIATE_TEST_SUITE_P(BothDlls, VersionResource,
                         ::testing::Values(Dll{"eyepoint", "eyepoint.dll"},
                                           Dll{"enginewatch", "enginewatch.dll"}),
                         [](const auto& info) { return std::string(info.param.plugin); });

}  // namespace
