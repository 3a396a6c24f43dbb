// What the stand-in does against a plug-in that breaks the calling
// contract: every breach is undone before the host goes on, so that nothing
// of the host is harmed, and named once with how often. And a library whose
// thread still runs when its host ends stays loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "fpu.h"
#include "plugin_host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using ::testing::HasSubstr;

// What of the stand-in's own state a breach would leave changed.
struct OwnState {
  std::uint16_t x87ControlWord;
  std::uint32_t mxcsr;
  bool directionFlag;
  bool alignmentFlag;
  std::uint16_t x87Tags;  // 0xFFFF: the stack empty
  std::uintptr_t sehHead;
  bool operator==(const OwnState&) const = default;
};

void PrintTo(const OwnState& s, std::ostream* os) {
  *os << std::hex << "x87 " << s.x87ControlWord << ", MXCSR " << s.mxcsr << ", DF " << s.directionFlag
      << ", AC " << s.alignmentFlag << ", tags " << s.x87Tags << ", SEH head " << s.sehHead;
}

OwnState Now() {
  OwnState s{};
  s.x87ControlWord = host::fpu::X87ControlWord();
  s.mxcsr = host::fpu::Mxcsr();
  std::uintptr_t flags;
  asm volatile("pushf\n\tpop %0" : "=r"(flags));
  s.directionFlag = flags & 0x400;
  s.alignmentFlag = flags & 0x40000;
  std::uint8_t env[28];
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
  std::memcpy(&s.x87Tags, env + 8, sizeof s.x87Tags);
#if defined(_WIN32)
  asm volatile("movl %%fs:0, %0" : "=r"(s.sehHead));
#endif
  return s;
}

struct Breach {
  const char* fixture;
  const char* says;  // part of the fault's text
  bool win32Only;    // natively the fixture keeps the contract
};

void PrintTo(const Breach& b, std::ostream* os) { *os << b.fixture; }

class EveryBreach : public ::testing::TestWithParam<Breach> {};

// Nine calls: more values than the x87 stack holds.
TEST_P(EveryBreach, IsUndoneBeforeTheHostGoesOnAndNamedOnce) {
  const Breach& b = GetParam();
  host::Host host;
  const int p = host.LoadAndStart(FaultyPath(b.fixture), {.privateCopy = true});
  const auto info = host.Plugin(p).infoBlock;
  const auto callbacks = host.Plugin(p).callbackBlock;
  const OwnState before = Now();
  for (int call = 0; call < 9; ++call) host.CallUpdate(p);
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(host.Plugin(p).infoBlock, info);
  EXPECT_EQ(host.Plugin(p).callbackBlock, callbacks);
  volatile long double three = 3.0L;
  EXPECT_EQ(static_cast<double>(three / 3.0L), 1.0) << "the host's own x87 arithmetic";
  EXPECT_EQ(std::memcmp(host.Plugin(p).table, &host::Host::ServicesTable(), sizeof(HostServices)), 0);
  if (b.win32Only && !kWin32) {
    EXPECT_TRUE(host.ContractFaults().empty());
    return;
  }
  ASSERT_EQ(host.ContractFaults().size(), 1u) << testing::PrintToString(host.ContractFaultTexts());
  EXPECT_EQ(host.ContractFaults()[0].count, 9);
  EXPECT_THAT(host.ContractFaultTexts()[0], HasSubstr(std::string(b.fixture) + ": UpdateCallback " + b.says));
  EXPECT_THAT(host.ContractFaultTexts()[0], HasSubstr(" (9 calls)"));
}

INSTANTIATE_TEST_SUITE_P(
    Contract, EveryBreach,
    ::testing::Values(Breach{"x87_stack", "left 1 value on the x87 register stack", false},
                      Breach{"direction_flag", "left the direction flag set", false},
                      Breach{"clobbers_ebx", kWin32 ? "changed ebx from 0x" : "changed rbx from 0x", false},
                      Breach{"clobbers_ebp", kWin32 ? "changed ebp from 0x" : "changed rbp from 0x", false},
                      Breach{"pops_arguments", kWin32 ? "moved esp by +4" : "moved rsp by +8", false},
                      Breach{"seh_head", "left the SEH chain head fs:[0] at ", true},
                      Breach{"fpu_changer", "left the x87 control word at 0x037f, handed 0x027f", false},
                      Breach{"mxcsr_changer", "left MXCSR at 0x9fc0, handed 0x1f80", false},
                      Breach{"table_write", "wrote slot 229 (ShowText) of the host's services table", false},
                      Breach{"x87_tag_left", "left 1 value on the x87 register stack", false},
                      Breach{"alignment_flag", "left the alignment-check flag (AC) set", false},
                      Breach{"writes_caller_frame", "wrote the caller's frame above its arguments", false},
                      Breach{"info_after_init", "wrote the PluginInfo block at offset 0 after DLLInit", false},
                      Breach{"late_callback", "set callback slot 17 (KeyCallback) after DLLInit", false}),
    [](const auto& info) { return std::string(info.param.fixture); });

// Its constructors and destructors (DllMain on Win32) run outside every
// entry point: what they leave is named and undone all the same.
TEST(Contract, LoadingAndUnloadingAreHeldToo) {
  for (const auto& [fixture, says] : {std::pair{"load_fpu_changer", "loading the library left the x87 control word at 0x007f"},
                                      std::pair{"unload_mxcsr_changer", "unloading the library left MXCSR at 0x9fc0"}}) {
    SCOPED_TRACE(fixture);
    const OwnState before = Now();
    host::Host host;
    host.LoadAndStart(FaultyPath(fixture), {.privateCopy = true});
    host.CallUpdate(0);
    host.Unload();
    EXPECT_EQ(Now(), before);
    ASSERT_EQ(host.ContractFaultTexts().size(), 1u) << testing::PrintToString(host.ContractFaultTexts());
    EXPECT_THAT(host.ContractFaultTexts()[0], HasSubstr(std::string("plug-in ") + fixture + ": " + says));
  }
}

// Whether the library at `path` is loaded in this process.
bool Loaded(const std::string& path) {
#if defined(_WIN32)
  return GetModuleHandleA(std::filesystem::path(path).filename().string().c_str()) != nullptr;
#else
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library) dlclose(library);
  return library != nullptr;
#endif
}

// Unloading would pull the code from under the thread.
TEST(PluginThreads, KeepTheirLibraryLoadedWhenTheHostEnds) {
  const std::string threaded = FaultyPath("load_thread"), plain = FaultyPath("latin1_info");
  {
    host::Host host;
    host.LoadAndStart(threaded);
    EXPECT_EQ(host.PluginThreads().size(), 1u);
  }
  EXPECT_TRUE(Loaded(threaded));
  {
    host::Host host;
    host.LoadAndStart(plain);
    EXPECT_TRUE(host.PluginThreads().empty());
  }
  EXPECT_FALSE(Loaded(plain));
}

}  // namespace
