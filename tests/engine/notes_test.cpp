// Notes through the public path (MIDI callback, queue, block): tracks sharing a channel,
// muted tracks, the voice limit, exclusive classes, release before the first rendered
// sample, sustain, portamento set-up and the order of a controller reset within a block.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/engine_harness.h"

using namespace engine_test;

namespace {

class Notes : public ::testing::Test {
protected:
  engine_test::TEngineWorld World;  // first made, last dropped
  void SetUp() override {
    LoadBank(World, StandardBank(), Dir.File("standard.sf2"));
    DefaultSettings();
  }
  void Start() {
    H = std::make_unique<TEngineHarness>(World);
    ASSERT_NE(H->Engine, nullptr);
  }
  void TearDown() override { H.reset(); }

  TTempDir Dir;
  std::unique_ptr<TEngineHarness> H;
};

TEST_F(Notes, TwoTracksOnOneChannelSoundTwiceAndBothCarryTheFirstTrack) {
  World.Track(5).Channel = 0;
  Start();
  TEngineHarness::NoteOn(0, 60);
  H->Block();
  const auto Found = H->NotesOn(60);
  ASSERT_EQ(Found.size(), 2u);
  EXPECT_EQ(Found[0]->Trck, 1);
  EXPECT_EQ(Found[1]->Trck, 1);
}

TEST_F(Notes, AMutedFirstTrackSilencesTheOtherTracksOfTheChannelToo) {
  World.Track(5).Channel = 0;
  World.Track(1).Playing = false;
  Start();
  TLogCapture Log;
  TEngineHarness::NoteOn(0, 60);
  EXPECT_EQ(TEngineHarness::PeakOf(H->Block()), 0);
  EXPECT_TRUE(H->Notes().empty());
  EXPECT_EQ(Log.Count("no sound"), 1);
}

TEST_F(Notes, VoiceLimitDropsANewKeyButLetsAnAlreadySoundingKeyReplaceItsNote) {
  EngineSettings.MaxPolyphony = 10;
  Start();
  for (int Key = 40; Key < 50; ++Key) TEngineHarness::NoteOn(0, Key);
  H->Render(0.05);
  ASSERT_EQ(H->Notes().size(), 10u);  // exactly the limit sounds
  const PTrackDataRec Old44 = H->NotesOn(44).at(0);
  const uint32_t OldCount = Old44->WCount;

  TLogCapture Log;
  TEngineHarness::NoteOn(0, 50);  // 10 + 1 is above 10
  H->Block();
  EXPECT_EQ(Log.Count("CheckVoiceLimit"), 1);
  EXPECT_TRUE(H->NotesOn(50).empty());
  EXPECT_EQ(H->Notes().size(), 10u);

  TEngineHarness::NoteOn(3, 44);  // same key, other channel: replaces the old note
  H->Block();
  EXPECT_EQ(Log.Count("CheckVoiceLimit"), 1);
  const auto Now44 = H->NotesOn(44);
  ASSERT_EQ(Now44.size(), 1u);
  EXPECT_EQ(Now44[0]->Chnl, 3);
  EXPECT_LT(Now44[0]->WCount, OldCount);
  EXPECT_EQ(H->Notes().size(), 10u);
}

TEST_F(Notes, AVoiceLimitOfOneLetsOneNoteSound) {
  EngineSettings.MaxPolyphony = 1;
  Start();
  TLogCapture Log;
  TEngineHarness::NoteOn(0, 60);
  EXPECT_GT(TEngineHarness::PeakOf(H->Block()), 1000);
  EXPECT_EQ(H->NotesOn(60).size(), 1u);
  TEngineHarness::NoteOn(0, 64);  // a second key finds no room
  H->Block();
  EXPECT_TRUE(H->NotesOn(64).empty());
  EXPECT_EQ(Log.Count("CheckVoiceLimit"), 1);
}

TEST_F(Notes, ClosedHatCutsTheOpenHatWithinAFifthOfASecond) {
  Start();  // track 10 on channel 9 plays the kit
  TEngineHarness::NoteOn(9, 46);
  H->Render(0.1);
  ASSERT_EQ(H->NotesOn(46).size(), 1u);
  TEngineHarness::NoteOn(9, 42);
  H->Block();
  ASSERT_EQ(H->NotesOn(46).size(), 1u);
  EXPECT_EQ(H->NotesOn(46)[0]->WKeyState, KEY_CUT);
  H->Render(0.2);
  EXPECT_TRUE(H->NotesOn(46).empty());
  ASSERT_EQ(H->NotesOn(42).size(), 1u);
  EXPECT_EQ(H->NotesOn(42)[0]->WKeyState, KEY_DOWN);

  // Without the closed hat, a released open hat still rings after 0.3 s (2 s release).
  TEngineHarness::NoteOn(9, 46);
  H->Block();
  TEngineHarness::NoteOff(9, 46);
  H->Render(0.3);
  EXPECT_EQ(H->NotesOn(46).size(), 1u);
}

TEST_F(Notes, AnExclusiveNoteDoesNotCutItsTwinOnAnotherTrackOfTheChannel) {
  World.Track(11).Channel = 9;
  Start();
  TEngineHarness::NoteOn(9, 42);
  H->Block();
  const auto Twins = H->NotesOn(42);
  ASSERT_EQ(Twins.size(), 2u);
  EXPECT_EQ(Twins[0]->WKeyState, KEY_DOWN);
  EXPECT_EQ(Twins[1]->WKeyState, KEY_DOWN);
}

TEST_F(Notes, NoteOnAndOffInOneBlockStillSoundsItsReleaseFromFullLevel) {
  Start();
  TEngineHarness::NoteOn(0, 60);
  const int Held = TEngineHarness::PeakOf(H->Block());
  ASSERT_GT(Held, 1000);
  TEngineHarness::NoteOff(0, 60);
  H->Render(1.0);  // let the first note die out

  TEngineHarness::NoteOn(0, 60);
  TEngineHarness::NoteOff(0, 60);
  const int Released = TEngineHarness::PeakOf(H->Block());
  ASSERT_EQ(H->NotesOn(60).size(), 1u);
  EXPECT_EQ(H->NotesOn(60)[0]->WKeyState, KEY_UP);
  EXPECT_GT(Released, Held / 2);
}

TEST_F(Notes, OneNoteOffReleasesEveryHeldCopyOfTheKey) {
  Start();
  TEngineHarness::NoteOn(0, 60);
  H->Block();
  TEngineHarness::NoteOn(0, 60);
  H->Block();
  ASSERT_EQ(H->NotesOn(60).size(), 2u);
  TEngineHarness::NoteOff(0, 60);
  H->Block();
  for (PTrackDataRec Note : H->NotesOn(60)) EXPECT_EQ(Note->WKeyState, KEY_UP);
}

TEST_F(Notes, SustainHoldsAReleasedNoteWhichNoLongerCountsAsPlaying) {
  Start();
  TEngineHarness::Control(0, 64, 127);
  TEngineHarness::NoteOn(0, 60);
  H->Block();
  EXPECT_TRUE(H->Engine->IsNotePlaying(60));
  TEngineHarness::NoteOff(0, 60);
  H->Render(0.6);  // longer than the 0.5 s release
  ASSERT_EQ(H->NotesOn(60).size(), 1u);
  EXPECT_EQ(H->NotesOn(60)[0]->WKeyState, KEY_HOLD);
  EXPECT_FALSE(H->Engine->IsNotePlaying(60));
  TEngineHarness::Control(0, 64, 0);
  H->Block();
  ASSERT_EQ(H->NotesOn(60).size(), 1u);
  EXPECT_EQ(H->NotesOn(60)[0]->WKeyState, KEY_UP);
}

TEST_F(Notes, APortamentoControlKeyGlidesOneNoteAtTheChannelsPortamentoTime) {
  Start();
  TEngineHarness::Control(0, 5, 64);
  TEngineHarness::Control(0, 84, 60);
  TEngineHarness::NoteOn(0, 64);
  H->Block(256);
  ASSERT_EQ(H->NotesOn(64).size(), 1u);
  const PTrackDataRec Glide = H->NotesOn(64)[0];
  EXPECT_EQ(Glide->PortaNote, 60);
  const auto Expected = std::llrint(44100.0 * static_cast<double>(PortamentoSecondsPerSemitone(64)) * 4);
  EXPECT_EQ(static_cast<long long>(Glide->WTRz[0]->WPortamentoCount0) + 256, Expected);

  TEngineHarness::NoteOn(0, 67);
  H->Block();
  ASSERT_EQ(H->NotesOn(67).size(), 1u);
  EXPECT_EQ(H->NotesOn(67)[0]->PortaNote, 0);
}

TEST_F(Notes, AControllerResetActsBeforeTheOtherEventsOfItsBlock) {
  Start();
  TEngineHarness::Control(0, 5, 64);
  TEngineHarness::Control(0, 84, 60);
  H->Block();
  TEngineHarness::NoteOn(0, 64);
  TEngineHarness::Control(0, 121, 0);
  H->Block();
  ASSERT_EQ(H->NotesOn(64).size(), 1u);
  EXPECT_EQ(H->NotesOn(64)[0]->PortaNote, 0);
}

TEST_F(Notes, AllNotesOffFromAnotherThreadIsQueuedAndCutsAtTheNextBlock) {
  Start();
  TEngineHarness::NoteOn(0, 60);
  TEngineHarness::NoteOn(1, 62);
  H->Block();
  H->Engine->AllChnlNotesOff(0);  // the test thread is outside a block here
  EXPECT_EQ(H->NotesOn(60)[0]->WKeyState, KEY_DOWN);
  H->Block();
  EXPECT_EQ(H->NotesOn(60)[0]->WKeyState, KEY_CUT);
  EXPECT_EQ(H->NotesOn(62)[0]->WKeyState, KEY_DOWN);
  H->Render(0.25);
  EXPECT_TRUE(H->NotesOn(60).empty());
}

// Every note and voice record comes from the engine's pools, made at start for the voice
// limit, and goes back when its voices end (a voice from the worker that ends it): busy
// rounds of starts and releases neither grow the pools nor lose a record. With a tight
// voice limit the notes and voices it refuses go back too.
TEST_F(Notes, NoteAndVoiceRecordsComeFromThePoolsAndGoBackToThem) {
  for (uint16_t Limit : {500, 3}) {
    SCOPED_TRACE(Limit);
    EngineSettings.MaxPolyphony = Limit;
    Start();
    const TNotePool& Pool = H->Engine->Notes;
    const TVoicePool& Voices = H->Engine->VoicePool;
    const size_t Made = Pool.Size(), VoicesMade = Voices.Size();
    EXPECT_GE(Made, size_t{Limit});
    EXPECT_GE(VoicesMade, size_t{Limit});
    EXPECT_EQ(Pool.Free(), Made);
    EXPECT_EQ(Voices.Free(), VoicesMade);
    const auto SoundingVoices = [&] {
      size_t Count = 0;
      for (PTrackDataRec Note : H->Notes()) Count += Note->WTRz.size();
      return Count;
    };
    for (int Round = 0; Round < 4; ++Round) {
      for (int k = 1; k <= 120; ++k) TEngineHarness::NoteOn(k % 8, k);
      H->Block();
      const size_t Sounding = H->Notes().size();
      EXPECT_EQ(Sounding, std::min<size_t>(120, Limit));
      EXPECT_EQ(Pool.Free(), Made - Sounding);
      EXPECT_GE(SoundingVoices(), Sounding);
      EXPECT_LE(SoundingVoices(), size_t{Limit});
      EXPECT_EQ(Voices.Free(), VoicesMade - SoundingVoices());
      for (int k = 1; k <= 120; ++k) TEngineHarness::NoteOff(k % 8, k);
      H->Render(1.0);  // the 0.5 s releases end
      EXPECT_TRUE(H->Notes().empty());
      EXPECT_EQ(Pool.Free(), Made);
      EXPECT_EQ(Voices.Free(), VoicesMade);
    }
    EXPECT_EQ(Pool.Size(), Made);
    EXPECT_EQ(Voices.Size(), VoicesMade);
    H.reset();
  }
}

}  // namespace
