// Test fixture: a fresh host with fresh copies of the plug-ins, so every test
// starts from the plug-ins' load-time state. Every test ends by checking that
// no unmodelled slot was reached and that every call kept the calling contract.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host.h"
#include "platform.h"
#include "text.h"

using host::kWin32;

inline std::string PluginPath(const std::string& name) {
  return std::string(KT27_PLUGIN_DIR) + "/" + name + KT27_PLUGIN_EXT;
}

// A fixture of tests/faulty/, NAME.so or NAME.dll.
inline std::string FaultyPath(const std::string& name) {
  return std::string(KT27_FAULTY_DIR) + "/" + name + KT27_PLUGIN_EXT;
}

class PluginHostTest : public ::testing::Test {
 protected:
  int Load(const std::string& name) { return host.Load(PluginPath(name), {.privateCopy = true}); }
  int LoadAndStart(const std::string& name) {
    return host.LoadAndStart(PluginPath(name), {.privateCopy = true});
  }

  void TearDown() override {
    EXPECT_TRUE(host.UnmodelledSlotsCalled().empty()) << "a plug-in of ours called a service slot not modelled here";
    for (const auto& fault : host.ContractFaultTexts()) ADD_FAILURE() << "calling contract: " << fault;
  }

  // The calls made so far, in order, as text.
  std::vector<std::string> CallTexts() const {
    std::vector<std::string> texts;
    for (const auto& c : host.Calls()) texts.push_back(host::CallText(c));
    return texts;
  }

  // The calls made so far whose payload is T, in order.
  template <class T>
  std::vector<const T*> CallsOf() const {
    std::vector<const T*> found;
    for (const auto& c : host.Calls())
      if (const T* t = c.As<T>()) found.push_back(t);
    return found;
  }

  host::Host host;
};
