// The engine's MIDI ports: opened at engine start on the devices of the same index with
// their mode, the log lines of a port that cannot be opened, at most MaxMidiPorts ports,
// and the close at shutdown. Devices are loopback devices; the test drains the event
// queue itself.
#include "engine/midi_ports.h"

#include <gtest/gtest.h>

#include "tests/engine/engine_harness.h"

using namespace engine_test;

namespace {

class MidiPorts : public ::testing::Test {
protected:
  engine_test::TEngineWorld World;  // first made, last dropped
  void SetUp() override {
    LoadBank(World, StandardBank(), Dir.File("standard.sf2"));
    DefaultSettings();
  }
  void TearDown() override {
    H.reset();
    SetMidiLoopbackDevices(0);
  }
  // Count loopback devices; the configured ports give loopback device n the mode
  // Modes[n - 1] (0 past the table), every other device stays off.
  void Start(int Count, const std::vector<int>& Modes) {
    SetMidiLoopbackDevices(Count);
    First = MidiInFindDevice("Zorimvel Loopback 1");
    ASSERT_GE(First, 0);
    EngineSettings.MidiPorts.assign(midiInGetNumDevs(), TMidiInputPorts{});
    for (size_t n = 0; n < Modes.size(); ++n) EngineSettings.MidiPorts[First + n].Mode = Modes[n];
    H = std::make_unique<TEngineHarness>(World);
    ASSERT_NE(H->Engine, nullptr);
  }
  std::vector<TMidiEvent> Queued() { return H->TakeQueuedEvents(); }

  TTempDir Dir;
  std::unique_ptr<TEngineHarness> H;
  int First = 0;
};

TEST_F(MidiPorts, EachPortMapsChannelsByItsMode) {
  Start(3, {-1, 3, 16});
  struct TCase {
    int Device;
    uint32_t Packed;
    uint8_t Chnl;
  } const Cases[] = {
      {1, 0x643C9C, 12},  // all channels: channel 12 stays
      {2, 0x643C9C, 2},   // forced to the third channel
      {2, 0x643C90, 2},
      {3, 0x643C95, 15},
  };
  for (const auto& C : Cases) {
    MidiLoopbackSend(C.Device, C.Packed);
    const auto Events = Queued();
    ASSERT_EQ(Events.size(), 1u) << "device " << C.Device;
    EXPECT_EQ(Events[0].Chnl, C.Chnl) << "device " << C.Device;
    EXPECT_EQ(Events[0].Ctrl, 0x90);
    EXPECT_EQ(Events[0].Note, 60);
    EXPECT_EQ(Events[0].Vel, 100);
  }
}

TEST_F(MidiPorts, AnAllocatedDeviceIsLoggedAndSkippedTheOthersPlay) {
  SetMidiLoopbackDevices(2);
  HMIDIIN Holder = nullptr;
  ASSERT_EQ(midiInOpen(&Holder, static_cast<uint32_t>(MidiInFindDevice("Zorimvel Loopback 1")),
                       [](HMIDIIN, uint32_t, uintptr_t, uint32_t, uint32_t) noexcept {}, 0),
            MMSYSERR_NOERROR);
  TLogCapture Log;
  Start(2, {-1, -1});
  EXPECT_EQ(Log.Count("midiInOpen error: device already allocated"), 1);
  EXPECT_EQ(Log.Count("Could NOT open MidiIn port!"), 1);
  EXPECT_EQ(MidiIns[static_cast<size_t>(First)], nullptr);
  MidiLoopbackSend(2, 0x643C90);
  EXPECT_EQ(Queued().size(), 1u);
  H.reset();
  midiInClose(Holder);
}

TEST_F(MidiPorts, AConfiguredPortWithoutDeviceLogsItsResult) {
  SetMidiLoopbackDevices(1);
  TLogCapture Log;
  EngineSettings.MidiPorts.assign(midiInGetNumDevs() + 1, TMidiInputPorts{});
  EngineSettings.MidiPorts.back().Mode = -1;
  H = std::make_unique<TEngineHarness>(World);
  ASSERT_NE(H->Engine, nullptr);
  EXPECT_EQ(Log.Count("midiInOpen error: 2"), 1);
  EXPECT_EQ(Log.Count("Could NOT open MidiIn port!"), 1);
}

TEST_F(MidiPorts, AtMost21PortsOpenAndShutdownClosesThemAll) {
  const int Count = 25;
  Start(Count, std::vector<int>(Count, -1));
  int Open = 0;
  for (HMIDIIN Port : MidiIns) Open += Port != nullptr;
  EXPECT_EQ(Open, MaxMidiPorts - First);
  const int LastOpen = MaxMidiPorts - First;  // loopback number of device MaxMidiPorts - 1
  MidiLoopbackSend(LastOpen, 0x643C90);
  EXPECT_EQ(Queued().size(), 1u);
  MidiLoopbackSend(LastOpen + 1, 0x643C90);
  EXPECT_EQ(Queued().size(), 0u);

  H.reset();
  for (HMIDIIN Port : MidiIns) EXPECT_EQ(Port, nullptr);
  // Closed means free: every device opens again.
  for (int n = 1; n <= Count; ++n) {
    HMIDIIN Again = nullptr;
    ASSERT_EQ(midiInOpen(&Again, static_cast<uint32_t>(First + n - 1),
                         [](HMIDIIN, uint32_t, uintptr_t, uint32_t, uint32_t) noexcept {}, 0),
              MMSYSERR_NOERROR);
    midiInClose(Again);
  }
}

}  // namespace
