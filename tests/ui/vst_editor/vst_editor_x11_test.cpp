// The effect editor window with real Linux plug-ins on the real X server of the desktop
// tests (scripts/test starts Xvfb): Debian's Dragonfly reverb (entry point "main") and an
// LSP equaliser (entry point "VSTPluginMain") draw their own editors into our window; the
// generic editor changes a parameter the audio hears; a kept program comes back in the
// next run; and closing the editor, removing the slot and closing the window while a render
// thread plays through the plug-in never crashes or hangs.
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "effects/vst/vst_chain_effect.h"
#include "effects/vst/vst_host.h"
#include "effects/vst/vst_plugin.h"
#include "effects/vst/vst_slots.h"
#include "platform/message_sink.h"
#include "tests/support/test_resources.h"
#include "ui/vst_editor/kept_programs.h"
#include "ui/vst_editor/vst_editor_window.h"

namespace {

constexpr char Dragonfly[] = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
constexpr char LspEqualiser[] = "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so";

// One block of a decaying 440 Hz tone followed by silence, processed in place by the
// slot's plug-in (as the output stage runs it); the output of several blocks in a row.
std::vector<float> ProcessTone(TVSTPlugin& Plugin, int Blocks = 40) {
  constexpr int Frames = 512;
  std::vector<float> L(Frames), R(Frames), Out;
  float* Channels[2] = {L.data(), R.data()};
  for (int b = 0; b < Blocks; ++b) {
    for (int i = 0; i < Frames; ++i) {
      const int n = b * Frames + i;
      L[i] = R[i] = b < 4 ? 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(n) / 44100.0f) : 0.0f;
    }
    Plugin.ProcessReplacing(Channels, Channels, Frames);
    Out.insert(Out.end(), L.begin(), L.end());
    Out.insert(Out.end(), R.begin(), R.end());
  }
  return Out;
}

// The reverb seeds its diffusion anew in every instance, so two instances never give the
// same samples: sounds are compared by their energy.
double Energy(const std::vector<float>& Samples) {
  double Sum = 0.0;
  for (float S : Samples) Sum += static_cast<double>(S) * S;
  return Sum;
}

class VstEditorX11 : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!XServerReachable()) return;
    static int Argc = 3;
    static char Name[] = "vst_editor_x11_test", Option[] = "-platform", Platform[] = "xcb";
    static char* Argv[] = {Name, Option, Platform, nullptr};
    App = new QApplication(Argc, Argv);
  }

  void SetUp() override {
    REQUIRE_TEST_RESOURCE(XServerReachable(), "an X server on DISPLAY (scripts/test starts Xvfb)");
    REQUIRE_TEST_RESOURCE(HaveTool("xwininfo") && HaveTool("import"), "xwininfo and import (x11-utils, imagemagick)");
    REQUIRE_TEST_RESOURCE(std::filesystem::exists(Dragonfly), "Dragonfly reverb (dragonfly-reverb-vst)");
    REQUIRE_TEST_RESOURCE(std::filesystem::exists(LspEqualiser), "LSP plug-ins (lsp-plugins-vst)");
    ConfigPath = Dir.filePath("Zorimvel.ini").toStdString();
    std::ofstream(ConfigPath) << "[Options]\n";
    ResetSavedProgApplied();
    Host = std::make_unique<TfVSTHost>();
    Host->SetDefaults();
  }
  void TearDown() override {
    ClearEffectSlot(ChorusBus);
    QTest::qWait(20);
    Host.reset();
  }

  TVSTPlugin* Load(const char* File, int32_t Program = 0) {
    if (!OpenEffectSlot(File, true, ChorusBus, 1, Program)) return nullptr;
    return EffectSlot(ChorusBus);
  }

  static inline QApplication* App = nullptr;
  QTemporaryDir Dir;
  std::unique_ptr<TfVSTHost> Host;
  TRecordingMessageSink Messages;
};

// The plug-in's own editor: an X window of the plug-in's inside our editor panel, with
// something drawn in it.
TEST_F(VstEditorX11, OwnEditorsOfRealPluginsAreChildrenOfOurWindow) {
  for (const char* File : {Dragonfly, LspEqualiser}) {
    SCOPED_TRACE(File);
    TVSTPlugin* Plugin = Load(File);
    ASSERT_NE(Plugin, nullptr);
    TVSTEWindow* W = OpenEffectEditor(*Plugin, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W));
    QTest::qWait(1500);  // the editor draws from its idle calls
    EXPECT_TRUE(W->EditorOpen());
    EXPECT_FALSE(W->GenericEditorShown());
    const std::string Panel = std::to_string(W->EditorPanel()->winId());
    const std::string Children = CommandOutput("xwininfo -children -id " + Panel);
    // "1 child:" or "N children:", never "no children."
    EXPECT_NE(Children.find(" child"), std::string::npos) << Children;
    EXPECT_EQ(Children.find("no children"), std::string::npos) << Children;
    // A capture of our panel (the plug-in's window in it) is not one flat colour.
    const std::string Png = Dir.filePath("editor.png").toStdString();
    ASSERT_TRUE(CommandSucceeds("import -window " + Panel + " " + Png));
    const double Deviation = std::stod(CommandOutput("identify -format '%[fx:standard_deviation]' " + Png));
    EXPECT_GT(Deviation, 0.01) << "the editor looks blank";
    ClearEffectSlot(ChorusBus);
    QTest::qWait(20);
  }
}

// A parameter moved in the generic editor changes what the plug-in makes of the same tone.
// Saved, it survives the end of the run: the next run's plug-in, with the kept program
// applied at slot loading, sounds as before the restart, and the caption says so. Every
// sound is taken from a plug-in that has processed nothing before, so no tail of an
// earlier measurement is in it.
TEST_F(VstEditorX11, GenericEditorChangesTheSoundAndKeptProgramsComeBack) {
  std::vector<float> Defaults;
  {
    TVSTPlugin Fresh;
    ASSERT_TRUE(Fresh.Open(Dragonfly, HostDLLType));
    Fresh.SetProgram(0);
    Defaults = ProcessTone(Fresh);
  }

  TVSTPlugin* Plugin = Load(Dragonfly, 0);
  ASSERT_NE(Plugin, nullptr);
  Plugin->HasEditor = false;  // the generic editor, as for a plug-in without one
  TVSTEWindow* W = OpenEffectEditor(*Plugin, nullptr);
  ASSERT_TRUE(W->GenericEditorShown());
  ASSERT_GT(W->GenericRowCount(), 1);
  W->Tick();
  // The first parameter from where it stands to the other end of its range.
  QScrollBar* Slider = W->GenericSlider(0);
  Slider->setValue(Slider->value() > 500 ? 0 : 1000);
  W->Tick();
  const int Program = W->CurrentProgramTag();
  EXPECT_TRUE(W->ProgramChanged(Program));
  W->SaveProgram();
  EXPECT_FALSE(W->GenericLabelText(0).isEmpty());
  const double Changed = Energy(ProcessTone(*Plugin));
  const double Default = Energy(Defaults);
  EXPECT_GT(std::fabs(Changed - Default), 0.2 * Default)
      << "moving " << W->GenericLabelText(0).toStdString() << " changed nothing: " << Default << " -> " << Changed;

  // The next run.
  ClearEffectSlot(ChorusBus);
  QTest::qWait(20);
  ResetSavedProgApplied();
  Plugin = Load(Dragonfly, Program);
  ASSERT_NE(Plugin, nullptr);
  ASSERT_TRUE(ApplySavedProgram(*Plugin, Program, ConfigPath));
  Plugin->HasEditor = false;
  W = OpenEffectEditor(*Plugin, nullptr);
  EXPECT_TRUE(W->windowTitle().endsWith(" (saved prog)")) << W->windowTitle().toStdString();
  const double Restarted = Energy(ProcessTone(*Plugin));
  EXPECT_LT(std::fabs(Restarted - Changed), 0.03 * Changed) << Default << " -> " << Changed << " -> " << Restarted;
}

// A render thread plays through the slot while the user opens the editor, closes it,
// removes the slot and closes the window, twenty times.
TEST_F(VstEditorX11, CloseRemoveAndExitWhilePlayingNeverCrash) {
  std::atomic<bool> Done{false};
  std::atomic<long> Blocks{0};
  std::thread Render([&] {
    std::vector<float> L(256, 0.1f), R(256, 0.1f);
    float* Channels[2] = {L.data(), R.data()};
    TVstChainEffect& Slot = SlotEffect(ChorusBus);
    while (!Done.load()) {
      if (Slot.inUse()) Slot.ProcessReplacing(Channels, Channels, 256);
      Blocks.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  for (int Round = 0; Round < 20; ++Round) {
    SCOPED_TRACE(Round);
    auto Owner = std::make_unique<QWidget>();
    TVSTPlugin* Plugin = Load(Round % 2 == 0 ? Dragonfly : LspEqualiser);
    ASSERT_NE(Plugin, nullptr);
    TVSTEWindow* W = OpenEffectEditor(*Plugin, Owner.get());
    QTest::qWait(150);
    switch (Round % 3) {
      case 0:  // closed first, then the slot removed
        W->close();
        QTest::qWait(50);
        ClearEffectSlot(ChorusBus);
        break;
      case 1:  // the slot removed with the editor open
        ClearEffectSlot(ChorusBus);
        break;
      default:  // the program ends: its windows go, then the slots
        Owner.reset();
        ClearEffectSlot(ChorusBus);
        break;
    }
    QTest::qWait(30);
    EXPECT_EQ(EffectSlot(ChorusBus), nullptr);
  }
  Done.store(true);
  Render.join();
  EXPECT_GT(Blocks.load(), 100);
}

}  // namespace
