// Shared fixture of the VST host tests: a host object set up as the program sets it up,
// a message recorder, and the test plug-in's probe.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "effects/vst/vst_host.h"
#include "effects/vst/vst_plugin.h"
#include "effects/vst/vst_slots.h"
#include "platform/message_sink.h"
#include "tests/effects/vst_test_plugin/test_plugin_probe.h"

namespace vst_test {

inline std::string PluginPath(const char* Name = "vst_test_plugin.so") {
  return std::string(ZORIMVEL_VST_TEST_PLUGIN_DIR) + "/" + Name;
}

// The test plug-in as the tests see it. Holding our own reference keeps the library (and
// its probe) loaded across the host's open and close.
class TProbeHandle {
public:
  explicit TProbeHandle(const std::string& Path = PluginPath()) {
    FHandle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FHandle == nullptr) throw std::runtime_error(dlerror());
    auto Get = reinterpret_cast<TTestPluginProbe* (*)()>(dlsym(FHandle, "ZorimvelTestPluginProbe"));
    auto Reset = reinterpret_cast<void (*)()>(dlsym(FHandle, "ZorimvelTestPluginReset"));
    if (Get == nullptr || Reset == nullptr) throw std::runtime_error("probe missing");
    Reset();
    FProbe = Get();
  }
  ~TProbeHandle() { dlclose(FHandle); }
  TProbeHandle(const TProbeHandle&) = delete;
  TProbeHandle& operator=(const TProbeHandle&) = delete;
  TTestPluginProbe& operator*() const { return *FProbe; }
  TTestPluginProbe* operator->() const { return FProbe; }

private:
  void* FHandle = nullptr;
  TTestPluginProbe* FProbe = nullptr;
};

class VstHostTest : public ::testing::Test {
protected:
  VstHostTest() { Host.SetDefaults(); }
  // The slots own what a test opened into them; the host does not.
  ~VstHostTest() override {
    ClearEffectSlot(ChorusBus);
    ClearEffectSlot(ReverbBus);
  }

  // Opens the test plug-in (type detected) and returns it; fails the test when it does not open.
  std::unique_ptr<TVSTPlugin> OpenTestPlugin() {
    auto Plugin = std::make_unique<TVSTPlugin>();
    EXPECT_TRUE(Plugin->Open(PluginPath(), TINVALID));
    return Plugin;
  }

  TRecordingMessageSink Messages;
  TProbeHandle Probe;
  TfVSTHost Host;
};

}  // namespace vst_test
