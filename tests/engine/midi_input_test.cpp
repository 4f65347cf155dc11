// MIDI input: what the callback queues for each kind of message, the port's channel
// mapping, bank select, program change and TRender::KeyOff's note-off. The test
// drains the queue itself (it is the block thread here) to see exactly what was queued.
#include <gtest/gtest.h>

#include "engine/midi_input.h"
#include "tests/engine/engine_harness.h"

using namespace engine_test;

namespace {

// Each test gets a running engine that renders no block, so an event stays in the queue until the
// test takes it out.
class MidiInput : public ::testing::Test {
protected:
  engine_test::TEngineWorld World;  // first made, last dropped
  // The harness comes last because it starts the engine on the bank and settings prepared above
  // it; a test that needs another start-up setting has to build a new one.
  void SetUp() override {
    LoadBank(World, StandardBank(), Dir.File("standard.sf2"));
    DefaultSettings();
    H = std::make_unique<TEngineHarness>(World);
    ASSERT_NE(H->Engine, nullptr);
  }
  // Stops the engine while World and Dir still exist. Resetting again is harmless for a test that
  // has already dropped H.
  void TearDown() override { H.reset(); }

  // Taking the events also empties the queue, so a second call returns only what arrived in
  // between. H must not be null.
  std::vector<TMidiEvent> Queued() { return H->TakeQueuedEvents(); }

  TTempDir Dir;
  std::unique_ptr<TEngineHarness> H;
};

struct TCase {
  const char* Name;
  // The second number is the channel mode: 0 is off, and 1 to 16 force every message to that
  // channel, so 3 gives index 2.
  TMidiPortRef Port;
  uint32_t Msg;
  int Status, Data1, Data2;
  bool Queued;
  // Left empty and never compared when Queued is false. Ctrl is the status without its channel
  // bits: 0x83 becomes Chnl 3 and Ctrl 0x80.
  TMidiEvent Expected;  // Chnl, Ctrl, Note, Vel
};

// The rows for key 127 belong together: a note-on is dropped there even at velocity 0, while a
// real note-off passes. The key filter therefore has to see the original status, before velocity 0
// turns it into a note-off.
const TCase Cases[] = {
    {"note-off always carries velocity 3", AllChannelsPort, MIM_DATA, 0x83, 60, 64, true, {3, 0x80, 60, 3}},
    {"note-on with velocity 0 is a note-off", AllChannelsPort, MIM_DATA, 0x90, 60, 0, true, {0, 0x80, 60, 3}},
    {"note-on", AllChannelsPort, MIM_DATA, 0x91, 61, 90, true, {1, 0x90, 61, 90}},
    {"note-on on key 0 is dropped", AllChannelsPort, MIM_DATA, 0x90, 0, 100, false, {}},
    {"note-on on key 127 is dropped", AllChannelsPort, MIM_DATA, 0x90, 127, 100, false, {}},
    {"velocity-0 note-on on key 127 is dropped", AllChannelsPort, MIM_DATA, 0x90, 127, 0, false, {}},
    {"note-off on key 127 is queued", AllChannelsPort, MIM_DATA, 0x80, 127, 0, true, {0, 0x80, 127, 3}},
    {"channel pressure has no effect", AllChannelsPort, MIM_DATA, 0xD0, 40, 0, false, {}},
    {"system exclusive has no effect", AllChannelsPort, MIM_DATA, 0xF0, 0x7E, 0x7F, false, {}},
    {"control change", AllChannelsPort, MIM_DATA, 0xB2, 7, 100, true, {2, 0xB0, 7, 100}},
    {"bank select is not queued", AllChannelsPort, MIM_DATA, 0xB0, 0, 5, false, {}},
    {"pitch wheel keeps LSB then MSB", AllChannelsPort, MIM_DATA, 0xE4, 0x10, 0x40, true, {4, 0xE0, 0x10, 0x40}},
    {"key pressure reaches the block thread", AllChannelsPort, MIM_DATA, 0xA5, 60, 100, true, {5, 0xA0, 60, 100}},
    {"a port on channel 3 moves channel 12 to index 2", {0, 3}, MIM_DATA, 0x9C, 60, 100, true, {2, 0x90, 60, 100}},
    {"a port on channel 16 moves everything to index 15", {1, 16}, MIM_DATA, 0xB0, 7, 1, true, {15, 0xB0, 7, 1}},
    {"a port that is off refuses", {0, 0}, MIM_DATA, 0x90, 60, 100, false, {}},
    {"more-data notification is data", AllChannelsPort, MIM_MOREDATA, 0x90, 62, 10, true, {0, 0x90, 62, 10}},
    {"long-data notification is ignored", AllChannelsPort, 0x3C4, 0x90, 62, 10, false, {}},
    {"data byte above 127 is no MIDI", AllChannelsPort, MIM_DATA, 0x90, 200, 10, false, {}},
};

TEST_F(MidiInput, QueuesEachKindOfMessageAsItShould) {
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Packs the status into the lowest byte, then the two data bytes: 0x90, 60, 100 gives
    // 0x643C90. Even the invalid 200 fits its byte and doesn't spill into the next.
    MidiInputCallback(C.Port, C.Msg,
                      static_cast<uint32_t>(C.Status | (C.Data1 << 8) | (C.Data2 << 16)), 1234);
    // Drained for refused messages too, so an unexpected event can't be counted against the next
    // case.
    const auto Events = Queued();
    if (!C.Queued) {
      EXPECT_TRUE(Events.empty());
      continue;
    }
    // Has to be an ASSERT, since Events[0] on an empty vector is undefined. A failure ends the
    // whole test, including the remaining cases.
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Chnl, C.Expected.Chnl);
    EXPECT_EQ(Events[0].Ctrl, C.Expected.Ctrl);
    EXPECT_EQ(Events[0].Note, C.Expected.Note);
    EXPECT_EQ(Events[0].Vel, C.Expected.Vel);
  }
}

TEST_F(MidiInput, BankSelectCountsOnlyTheChosenController) {
  // Selector 0 follows CC0 and selector 1 follows CC32; the last row shows 7 acting on CC0 like
  // selector 0.
  struct {
    uint8_t Selector;
    int Controller;
    bool Changes;
  } const Rows[] = {{0, 0, true}, {0, 32, false}, {1, 32, true}, {1, 0, false}, {7, 0, true}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(testing::Message() << "selector " << int{Row.Selector} << " CC" << Row.Controller);
    H.reset();
    // Without this, the bank 5 stored by the first row would still be there when the second row
    // expects 0.
    ResetTrackTable(World.Tracks);
    EngineSettings.BankSelector = Row.Selector;
    H = std::make_unique<TEngineHarness>(World);
    TEngineHarness::Control(3, Row.Controller, 5);
    // Channels count from 0 and tracks from 1, so channel 3 drives track 4 by default.
    EXPECT_EQ(World.Track(4).Bank.load(), Row.Changes ? 5 : 0);
    EXPECT_TRUE(Queued().empty());
  }
}

TEST_F(MidiInput, BankSelectOnChannel9AddsThePercussionOffsetForEveryTrackThere) {
  World.Track(2).Channel = 9;  // tracks 2 and 10 listen to channel 9
  // Muting and locking track 2 shows that neither holds back a bank select, unlike a program
  // change.
  World.Track(2).Playing = false;
  World.Track(2).ProgramLocked = true;
  TEngineHarness::Control(9, 0, 5);
  // 128 for percussion plus the 5 sent.
  EXPECT_EQ(World.Track(2).Bank.load(), 133);
  EXPECT_EQ(World.Track(10).Bank.load(), 133);
  EXPECT_EQ(H->Engine->LiveBank[9].load(), 133);
  EXPECT_EQ(World.Track(1).Bank.load(), 0);
}

TEST_F(MidiInput, ProgramChangeSelectsAtOnceForPlayingUnlockedTracksOnly) {
  // Tracks 1, 2 and 3 now share channel 0, and only track 1 is both playing and unlocked.
  World.Track(2).Channel = 0;
  World.Track(3).Channel = 0;
  World.Track(2).Playing = false;
  World.Track(3).ProgramLocked = true;
  // Keeping the old pointers lets the test prove that the preset was left alone, whichever one was
  // loaded at start.
  RPresetData* Before2 = World.Track(2).Preset.load();
  RPresetData* Before3 = World.Track(3).Preset.load();
  TEngineHarness::Send(0xC0, 25);
  ASSERT_NE(World.Track(1).Preset.load(), nullptr);
  EXPECT_EQ(World.Track(1).Preset.load()->PresetName, "Tone25");
  EXPECT_EQ(World.Track(1).Program.load(), 25);
  EXPECT_EQ(World.Track(2).Preset.load(), Before2);
  EXPECT_EQ(World.Track(2).Program.load(), 0);
  EXPECT_EQ(World.Track(3).Preset.load(), Before3);
  EXPECT_EQ(World.Track(3).Program.load(), 0);
  // The callback itself made the change: no block ran, and nothing waits in the queue.
  EXPECT_TRUE(Queued().empty());
}

TEST_F(MidiInput, KeyOffGoesThroughPortZeroWithVelocity3) {
  H->Engine->KeyOff(60);
  auto Events = Queued();
  ASSERT_EQ(Events.size(), 1u);
  EXPECT_EQ(Events[0].Chnl, 0);
  EXPECT_EQ(Events[0].Ctrl, EventNoteOff);
  EXPECT_EQ(Events[0].Vel, 3);

  // The engine isn't restarted, so KeyOff must read the port list on each call; mode 5 gives index
  // 4.
  EngineSettings.MidiPorts = {{"keyboard", 5}};
  H->Engine->KeyOff(61);
  Events = Queued();
  ASSERT_EQ(Events.size(), 1u);
  EXPECT_EQ(Events[0].Chnl, 4);
  EXPECT_EQ(Events[0].Note, 61);

  // A port 0 that is off must not turn KeyOff's note-off into a channel of -1.
  EngineSettings.MidiPorts = {{"unused", 0}};
  H->Engine->KeyOff(62);
  Events = Queued();
  ASSERT_EQ(Events.size(), 1u);
  EXPECT_EQ(Events[0].Chnl, 0);
  EngineSettings.MidiPorts.clear();
}

// Keys 127 and 0 get through here although the callback drops note-ons for them. Velocity 0 still
// becomes a note-off with velocity 3.
TEST_F(MidiInput, PlayOneNoteQueuesWithoutMappingOrKeyFilter) {
  H->Engine->PlayOneNote(127, 90, 6);
  H->Engine->PlayOneNote(0, 0, 7);
  const auto Events = Queued();
  ASSERT_EQ(Events.size(), 2u);
  EXPECT_EQ(Events[0].Chnl, 6);
  EXPECT_EQ(Events[0].Ctrl, EventNoteOn);
  EXPECT_EQ(Events[0].Note, 127);
  EXPECT_EQ(Events[1].Ctrl, EventNoteOff);
  EXPECT_EQ(Events[1].Vel, 3);
  // The last call sets the current channel, even though it was only a note-off.
  EXPECT_EQ(H->Engine->CurrMidiChnl.load(), 7);
  // Already set when the note is queued, before any block has run.
  EXPECT_TRUE(H->Engine->ChannelHasNoteData[6].load());
}

TEST_F(MidiInput, MessagesAreIgnoredWhenNoEngineRuns) {
  H.reset();
  EXPECT_EQ(ActiveRender.load(), nullptr);
  TEngineHarness::NoteOn(0, 60);
  TEngineHarness::Send(0xC0, 25);
  // Track 1 listens to channel 0 and would hold 25 had the program change been handled.
  EXPECT_EQ(World.Track(1).Program.load(), 0);
}

}  // namespace
