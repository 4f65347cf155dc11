// Voice creation from fixture banks: zone selection, the generator conversions of the
// envelopes, LFOs, filter and pitch, the DLS velocity-to-attack rules, untrusted sample
// geometry, and the modify family where it deliberately differs from creation.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "banks/bank_model.h"
#include "platform/message_sink.h"
#include "tests/support/sf2_writer.h"
#include "voice/lowpass_filter.h"
#include "voice/modulators.h"
#include "voice/voice_creation.h"
#include "voice/voice_tables.h"

namespace {

// Builds small SoundFont banks on disk, loads them, plays single notes through CreateNoteVoices
// and compares the resulting voice records with values worked out by hand. Split and Layer make
// the zones, Bank writes and loads them through Load, and Play or PlayOne returns a note that
// holds its voices. Tables of cases carry generators together with a check to run on the finished
// voice. The sample rate and the voice tables are set once for the whole suite, and the expected
// sample counts rest on that rate. The last test changes one voice step by step, so its order
// matters.
TSf2Sample Ramp(int Frames, uint32_t LoopStart = 100, uint32_t LoopEnd = 900) {
  TSf2Sample S;
  S.Name = "Ramp";
  // The value tells which frame was read: frame 10 holds -1470 and frame 500 holds 0. With 1000
  // frames the ramp runs from -1500 to 1497, well inside 16 bits.
  for (int I = 0; I < Frames; ++I) S.Frames.push_back(static_cast<int16_t>(I * 3 - 1500));
  S.LoopStart = LoopStart;
  S.LoopEnd = LoopEnd;
  return S;
}

// An instrument zone playing sample 0 with the given generators.
TSf2Zone Split(std::vector<TSf2Gen> Gens) {
  // The SoundFont format wants the sample link as the last generator of an instrument zone, so it
  // is appended after the caller's generators. Index 0 is right because Bank writes a single
  // sample.
  Gens.push_back({TGenerator::SampleID, 0});
  return TSf2Zone{std::move(Gens), {}};
}
// A preset zone playing instrument 0.
TSf2Zone Layer(std::vector<TSf2Gen> Gens, std::vector<TSf2Mod> Mods = {}) {
  // As with the sample link, the instrument link has to close the generator list of a preset zone.
  // A zone without it is a different thing, which ZoneSelection uses for its broken layer.
  Gens.push_back({TGenerator::Instrument, 0});
  return TSf2Zone{std::move(Gens), std::move(Mods)};
}

// Turns a 7-bit velocity into the 0 to 1 input of ModulatorCurve: 127 gives 1 and 64 gives about
// 0.504. The division is done in double and narrowed once, so exact comparisons depend on this
// order.
float X(int Value) { return static_cast<float>(Value / 127.0); }

class VoiceCreation : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Sample counts in the expectations follow from this rate: one second is 44100, 5 ms is 220.5
    // and 1 ms is 44.1 samples. Another rate would invalidate them.
    SampleRate = 44100;
    InitVoiceTables();
  }

  TSf2Riff& Load(const TSf2Writer& W) {
    // The number of banks loaded so far keeps file names apart within a test (v0.sf2, v1.sf2), so
    // a later bank does not overwrite the file of an earlier one, which may still be read when its
    // first note plays.
    const std::string Path = Dir.File("v" + std::to_string(Banks.size()) + ".sf2");
    W.WriteFile(Path);
    Banks.push_back(std::make_unique<TSf2Riff>(Path));
    EXPECT_EQ(Banks.back()->FileType, BankFileSf2);
    EXPECT_TRUE(Banks.back()->AllPresets && !Banks.back()->AllPresets->empty());
    return *Banks.back();
  }
  // One sample, one instrument of the given splits, one preset of the given layers.
  TSf2Riff& Bank(std::vector<TSf2Zone> Splits, std::vector<TSf2Zone> Layers = {Layer({})},
                 const TSf2Sample& Sample = Ramp(1000)) {
    TSf2Writer W;
    W.AddSample(Sample);
    W.AddInstrument({"I", std::move(Splits)});
    W.AddPreset({"P", 0, 0, std::move(Layers)});
    return Load(W);
  }
  static RPresetData* Preset(TSf2Riff& B) { return (*B.AllPresets)[0].get(); }

  // Creates the note, fills it from the bank's first preset and hands it to the caller, also when
  // no voice was made. The returned count is compared with the voice list here, so the tests that
  // play a note check that agreement as well. A PortaNote of 0 means no portamento.
  std::unique_ptr<TrackDataRec> Play(TSf2Riff& B, int Key = 60, int Velocity = 127, int PortaNote = 0) {
    auto Note = std::make_unique<TrackDataRec>();
    Note->Note = static_cast<uint8_t>(Key);
    Note->Vel = static_cast<uint8_t>(Velocity);
    Note->PortaNote = static_cast<int8_t>(PortaNote);
    const int32_t Count = CreateNoteVoices(Note.get(), Preset(B), Voices);
    EXPECT_EQ(Count, static_cast<int32_t>(Note->WTRz.size()));
    return Note;
  }
  // The single voice of a one-split bank built from Gens.
  std::unique_ptr<TrackDataRec> PlayOne(std::vector<TSf2Gen> Gens, int Key = 60, int Velocity = 127) {
    // ASSERT macros cannot be used in a function that returns a value, so a wrong voice count is
    // reported and execution goes on. RunCases therefore looks at the size again before it reads
    // the voice.
    auto Note = Play(Bank({Split(std::move(Gens))}), Key, Velocity);
    EXPECT_EQ(Note->WTRz.size(), 1u);
    return Note;
  }

  TVoicePool Voices;  // outlives the notes of each test
  TTempDir Dir;
  // Held by pointer so that the references returned by Load stay valid while the vector grows;
  // ZoneSelection uses its first bank again after loading several more. Members are destroyed in
  // reverse order, so the banks go before the directory and the voice pool.
  std::vector<std::unique_ptr<TSf2Riff>> Banks;
};

// One row of a table: instrument-level generators, the key to play and the expectations for the
// single voice that results. Numeric generator ids in the rows are those of the SoundFont format,
// such as 34 for the volume envelope attack.
struct TCase {
  const char* Name;
  std::vector<TSf2Gen> Gens;
  int Key;
  std::function<void(const WNoteWaveRec&)> Check;
};

// The player is passed in because this free function cannot reach the fixture's protected members.
// Its signature has no velocity, so the callers' lambdas play at full velocity, where the default
// velocity modulators add nothing.
void RunCases(const std::vector<TCase>& Cases,
              const std::function<std::unique_ptr<TrackDataRec>(std::vector<TSf2Gen>, int)>& Play) {
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Note = Play(C.Gens, C.Key);
    if (Note->WTRz.size() == 1) C.Check(*Note->WTRz[0]);
  }
}

// Times are in timecents, seconds = 2^(tc/1200). Delay, Attack and Hold are end positions counted
// from the start of the note, while Release is a length of its own. A negative AttackStep or
// ReleaseStep marks a linear ramp that uses the matching StepS value; a positive one is the number
// of samples spent on each curve entry.
TEST_F(VoiceCreation, VolumeEnvelopeFromGenerators) {
  const std::vector<TCase> Cases = {
      {"attack -12000 tc is 1 ms, linear", {}, 60,
       [](const WNoteWaveRec& V) {
         EXPECT_EQ(V.WVolEnv.Delay, 0u);  // -12000 tc is below 5 ms
         // 2^(-12000/1200) s would be 43 samples, but the result is 1 ms, 44.1 samples rounded to
         // 44. The step below is taken from the unrounded 44.1, so it is not exactly 1/44.
         EXPECT_EQ(V.WVolEnv.Attack, 44u);
         EXPECT_EQ(V.WVolEnv.AttackStep, -1);
         EXPECT_EQ(V.WVolEnv.AttackStepS, static_cast<float>(1.0 / 44.1f));
         EXPECT_EQ(V.WVolEnv.iAttack, -12000);
         EXPECT_EQ(V.WVolEnv.CountStep, -1);
       }},
      {"attack 0 tc is exactly one second, on the curve", {{34, 0}}, 60,
       [](const WNoteWaveRec& V) {
         EXPECT_EQ(V.WVolEnv.Attack, 44100u);
         // 44100 samples spread over 500 curve steps give 88.2, truncated to 88. CountStep starts
         // at the same value.
         EXPECT_EQ(V.WVolEnv.AttackStep, 88);
         EXPECT_EQ(V.WVolEnv.AttackStepS, 0.0f);
         EXPECT_EQ(V.WVolEnv.CountStep, 88);
       }},
      {"attack just below 50 ms is linear", {{34, Sf2Amount(-5200)}}, 60,
       [](const WNoteWaveRec& V) {
         EXPECT_EQ(V.WVolEnv.AttackStep, -1);
         EXPECT_LE(V.WVolEnv.Attack, 2205u);
       }},
      {"attack just above 50 ms walks the curve", {{34, Sf2Amount(-5150)}}, 60,
       [](const WNoteWaveRec& V) {
         // 2^(-5150/1200) s is about 51 ms or 2252 samples, just over the limit of 2205, and 2252
         // / 500 gives a step of 4. The case before, at -5200, comes to about 2188 samples and
         // stays linear.
         EXPECT_GT(V.WVolEnv.Attack, 2205u);
         EXPECT_EQ(V.WVolEnv.AttackStep, static_cast<int>(V.WVolEnv.Attack / 500));
       }},
      {"delay 0 tc is exactly one second before the attack", {{33, 0}}, 60,
       [](const WNoteWaveRec& V) {
         EXPECT_EQ(V.WVolEnv.Delay, 44100u);
         EXPECT_EQ(V.WVolEnv.Attack, 44100u + 44u);
       }},
      {"sustain of 1000 cB has no floor at creation", {{37, 1000}}, 60,
       [](const WNoteWaveRec& V) { EXPECT_EQ(V.WVolEnv.Sustain, 1e-5f); }},
      {"sustain 0 cB", {{37, 0}}, 60, [](const WNoteWaveRec& V) { EXPECT_EQ(V.WVolEnv.Sustain, 1.0f); }},
      {"hold scaled by key: 0 tc + 100 per key below 60", {{35, 0}, {39, 100}}, 48,
       [](const WNoteWaveRec& V) {
         // Twelve keys below 60 at 100 tc each add 1200 tc, nominally two seconds or 88200
         // samples. The conversion yields slightly more, and the exact 88202 pins that down.
         // Attack is subtracted because Hold is an end position.
         EXPECT_EQ(V.WVolEnv.iHold, 1200);
         EXPECT_EQ(V.WVolEnv.Hold - V.WVolEnv.Attack, 88202u);  // 2.000043 s
       }},
      {"key 0 scales like key 1", {{35, 0}, {39, 10}}, 0,
       [](const WNoteWaveRec& V) { EXPECT_EQ(V.WVolEnv.iHold, 590); }},
      {"decay -12000 tc advances several curve entries per sample", {}, 60,
       [](const WNoteWaveRec& V) { EXPECT_EQ(V.WVolEnv.DecayStep, -5); }},
      {"decay 0 tc holds each curve entry", {{36, 0}}, 60,
       [](const WNoteWaveRec& V) { EXPECT_EQ(V.WVolEnv.DecayStep, 41); }},
      {"release -12000 tc is 10 ms, linear", {}, 60,
       [](const WNoteWaveRec& V) {
         EXPECT_EQ(V.WVolEnv.Release, 441u);
         EXPECT_LT(V.WVolEnv.ReleaseStep, 0);
         EXPECT_EQ(V.WVolEnv.ReleaseStepS, static_cast<float>(1.0 / 441.0));
       }},
      {"release 0 tc walks the curve", {{38, 0}}, 60,
       [](const WNoteWaveRec& V) {
         EXPECT_EQ(V.WVolEnv.Release, 44100u);
         EXPECT_EQ(V.WVolEnv.ReleaseStep, 40);
         EXPECT_EQ(V.WVolEnv.ReleaseStepS, 0.0f);
       }},
  };
  RunCases(Cases, [&](std::vector<TSf2Gen> G, int Key) { return PlayOne(std::move(G), Key); });
}

TEST_F(VoiceCreation, ModulationEnvelopeAndLfosFromGenerators) {
  const std::vector<TCase> Cases = {
      {"defaults", {}, 60,
       [](const WNoteWaveRec& V) {
         EXPECT_EQ(V.WModEnv.Delay, 0u);
         // The shortest attack here is 5 ms, not the 1 ms of the volume envelope. Only the sample
         // count is rounded; the decay and release decrements below keep the unrounded 220.5.
         EXPECT_EQ(V.WModEnv.Attack, 220u);  // 220.5 samples, half to even
         EXPECT_EQ(V.WModEnv.AttackStep, -1);
         EXPECT_EQ(V.WModEnv.Sustain, 1.0f);
         EXPECT_EQ(V.WModEnv.DecayDec, static_cast<float>(1.0 / 220.5));
         EXPECT_EQ(V.WModEnv.ReleaseDec, static_cast<float>(1.0 / 220.5));
         EXPECT_EQ(V.WModEnv.Release, 0u);
         EXPECT_EQ(V.WdelayVibLFO, 0u);
         EXPECT_EQ(V.WdelayModLFO, 0u);
         EXPECT_EQ(V.WVibLFOfactor, 24300u);  // 8.176 Hz
         EXPECT_EQ(V.WModLFOfactor, 24300u);
       }},
      {"sustain, hold and delays", {{29, 500}, {27, 0}, {25, 0}, {21, 0}, {23, 0}}, 60,
       [](const WNoteWaveRec& V) {
         // Modulation sustain is given as a drop in tenths of a percent: 1 - 500/1000 = 0.5. At
         // 1000 and above nothing is left, as the next case shows.
         EXPECT_EQ(V.WModEnv.Sustain, 0.5f);
         EXPECT_EQ(V.WModEnv.Delay, 44100u);
         EXPECT_EQ(V.WModEnv.Hold, V.WModEnv.Attack + 44100u);
         EXPECT_EQ(V.WdelayModLFO, 44100u);
         EXPECT_EQ(V.WdelayVibLFO, 44100u);
       }},
      {"sustain of 1000 or more is silence", {{29, 1000}}, 60,
       [](const WNoteWaveRec& V) { EXPECT_EQ(V.WModEnv.Sustain, 0.0f); }},
      {"depths", {{5, 100}, {6, Sf2Amount(-50)}, {7, 300}, {10, 1000}, {11, Sf2Amount(-2000)}, {13, 60}}, 60,
       [](const WNoteWaveRec& V) {
         // Depths are carried over in their own units, without scaling. The negative ones also
         // check that a 16-bit generator amount is read back as signed.
         EXPECT_EQ(V.WModLFOToPitch, 100);
         EXPECT_EQ(V.WiModLFOToPitch, 100);
         EXPECT_EQ(V.WVibLFOToPitch, -50);
         EXPECT_EQ(V.WModEnvToPitch, 300);
         EXPECT_EQ(V.WModLFOToFilterFc, 1000);
         EXPECT_EQ(V.WModEnvToFilterFc, -2000);
         EXPECT_EQ(V.WiModEnvToFilterFc, -2000);
         EXPECT_EQ(V.WModLFOToVolume, 60);
       }},
  };
  RunCases(Cases, [&](std::vector<TSf2Gen> G, int Key) { return PlayOne(std::move(G), Key); });
}

TEST_F(VoiceCreation, FilterAtCreation) {
  struct TFilterCase {
    int Cutoff;
    int Q;
    int Velocity;
    int ExpectedFc;
    bool Active;
    double Gain;
  };
  // The default velocity-to-cutoff modulator lowers the cutoff below full velocity.
  const int VelocityShift = ModulatorCurve(1, -2400, X(100));
  // Without resonance the switch lies between 13399, on, and 13400, off. What counts as resonance
  // is the table row, Q / 10: a Q of 9 is row 0 and leaves the filter off, 100 is row 10 and keeps
  // it on. The gain uses the full Q: 100 gives 10^(-0.2), about 0.63.
  const TFilterCase Cases[] = {
      {13450, 0, 127, 13450, false, 1.0},
      {13400, 0, 127, 13400, false, 1.0},
      {13399, 0, 127, 13399, true, 1.0},
      {13508, 0, 100, 13508 + VelocityShift, true, 1.0},
      // A resonance keeps the filter running at the top of the range.
      {13450, 100, 127, 13450, true, std::pow(10.0, -100 / 500.0)},
      {13508, 9, 127, 13508, false, std::pow(10.0, -9 / 500.0)},  // below the first row
      {8000, 15, 127, 8000, true, std::pow(10.0, -15 / 500.0)},  // creation uses the cB value
      {8000, 960, 127, 8000, true, std::pow(10.0, -960 / 500.0)},
  };
  // A preset amount is an offset to the instrument's value, which is 13508 when not set. A cutoff
  // of 8000 is thus written as -5508 and added back at creation.
  for (const TFilterCase& C : Cases) {
    SCOPED_TRACE("cutoff " + std::to_string(C.Cutoff) + " Q " + std::to_string(C.Q));
    // The cutoff comes from the preset level, which the bank does not quantise.
    auto Note = Play(Bank({Split({{TGenerator::InitialFilterQ, static_cast<uint16_t>(C.Q)}})},
                          {Layer({{TGenerator::InitialFilterFc, Sf2Amount(C.Cutoff - 13508)}})}),
                     60, C.Velocity);
    ASSERT_EQ(Note->WTRz.size(), 1u);
    const WNoteWaveRec& V = *Note->WTRz[0];
    EXPECT_EQ(V.WFilterFc, C.ExpectedFc);
    EXPECT_EQ(V.WFilterFc0, C.ExpectedFc);
    EXPECT_EQ(V.WlpFilter.defined, C.Active);
    EXPECT_FLOAT_EQ(V.WlpFilter.gain, static_cast<float>(C.Gain));
    EXPECT_EQ(V.WlpFilterQ0, C.Q);
    // Compares addresses: the voice points at the table row for its resonance instead of copying
    // it. Columns are one cent apart and start at 1500, so a cutoff of 8000 reads column 6500.
    EXPECT_EQ(V.WFilter_c, FilterCoefC[C.Q / 10]);
    EXPECT_EQ(V.WlpFilter.c, FilterCoefC[C.Q / 10][C.ExpectedFc - 1500]);
    EXPECT_EQ(V.WlpFilter.r, FilterCoefR[C.Q / 10][C.ExpectedFc - 1500]);
  }
}

TEST_F(VoiceCreation, PitchFromKeyTuningAndSampleRate) {
  struct TPitchCase {
    const char* Name;
    std::vector<TSf2Gen> Gens;
    int Key;
    int8_t Correction;
    uint32_t Rate;
    double Step;
  };
  // The step is 2^(cents / 1200) times the sample's rate over the output rate. Key 72 at scale
  // tuning 50 is 12 * 50 = 600 cents, hence 2^0.5; correction 10 plus fine tune 40 makes 50 cents.
  // Key 0 counts as key 1, 59 semitones below the root.
  const TPitchCase Cases[] = {
      {"root", {}, 60, 0, 44100, 1.0},
      {"octave up", {}, 72, 0, 44100, 2.0},
      {"octave down", {}, 48, 0, 44100, 0.5},
      {"scale tuning 0 plays every key at the root", {{56, 0}}, 72, 0, 44100, 1.0},
      {"scale tuning 50: half a semitone per key", {{56, 50}}, 72, 0, 44100, std::exp2(0.5)},
      {"coarse tune", {{51, 12}}, 60, 0, 44100, 2.0},
      {"sample correction plus fine tune", {{52, 40}}, 60, 10, 44100, std::exp2(50 / 1200.0)},
      {"sample rate", {}, 60, 0, 22050, 0.5},
      {"key 0 plays as key 1", {}, 0, 0, 44100, std::exp2(-59 / 12.0)},
  };
  for (const TPitchCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSf2Sample S = Ramp(1000);
    S.Correction = C.Correction;
    S.SampleRate = C.Rate;
    auto Note = Play(Bank({Split(C.Gens)}, {Layer({})}, S), C.Key);
    ASSERT_EQ(Note->WTRz.size(), 1u);
    const WNoteWaveRec& V = *Note->WTRz[0];
    EXPECT_FLOAT_EQ(V.WShiftFactor0, static_cast<float>(C.Step));
    EXPECT_EQ(V.WShiftFactorPW, V.WShiftFactor0);
    // The step in fixed point with 15 fraction bits: 1.0 becomes 32768 and 0.5 becomes 16384. It
    // is derived from the stored float, not from C.Step, so that it can be compared exactly.
    EXPECT_EQ(V.WcShiftFactor, static_cast<uint32_t>(std::nearbyint(32768.0 * V.WShiftFactor0)));
    EXPECT_EQ(V.WShiftFactorOld, 1000000.0f);
  }
  // Scale tuning stores its reciprocal; 0 counts as "not set".
  EXPECT_EQ(PlayOne({{TGenerator::ScaleTuning, 0}})->WTRz[0]->WscaleTuning, 1.0f);
  // 50 cents per key is half the normal 100, and the reciprocal of 0.5 is 2.
  EXPECT_EQ(PlayOne({{TGenerator::ScaleTuning, 50}})->WTRz[0]->WscaleTuning, 2.0f);
  EXPECT_EQ(PlayOne({{TGenerator::FineTune, 40}})->WTRz[0]->WCorrection, static_cast<float>(std::exp2(40 / 1200.0)));
}

TEST_F(VoiceCreation, PanLoopAndAttenuation) {
  auto Note = PlayOne({{TGenerator::Pan, 250},
                       {TGenerator::SampleModes, 1},
                       {TGenerator::ExclusiveClass, 5},
                       {TGenerator::StartAddrsOffset, 200}});
  const WNoteWaveRec& V = *Note->WTRz[0];
  // Pan is in tenths of a percent around the middle: left is 0.5 - 250/1000 = 0.25 and right is
  // the rest. Pan -500 further down gives a left share of 1.0.
  EXPECT_EQ(V.WLpan, 0.25f);
  EXPECT_EQ(V.WRpan, 0.75f);
  EXPECT_EQ(V.WLoopType, 1);
  EXPECT_EQ(V.WSLoop, 100);
  // The bank gives the loop end as the first frame after the loop, 900; the voice stores the last
  // frame inside it. The start offset of 200 moves only Wf, a position with 15 fraction bits, and
  // leaves both loop points alone.
  EXPECT_EQ(V.WELoop, 899);
  EXPECT_EQ(V.Wf, 200 * 32768);
  EXPECT_EQ(V.WSize, 1000u);
  EXPECT_EQ(Note->WExclusiveClass, 5);
  EXPECT_EQ(V.WAttenuation0, 1.0f);  // full velocity: the default modulator adds nothing
  EXPECT_EQ(V.WAttenuation, V.WAttenuation0);
  EXPECT_EQ(V.WVolumeModLFOValue, 1.0f);

  EXPECT_EQ(PlayOne({{TGenerator::Pan, Sf2Amount(-500)}})->WTRz[0]->WLpan, 1.0f);
  // Velocity 64 through the default velocity-to-attenuation modulator.
  auto Soft = PlayOne({}, 60, 64);
  // Attenuation is kept as an amplitude factor, 10^(-cB / 200), so 200 cB would be 0.1.
  EXPECT_FLOAT_EQ(Soft->WTRz[0]->WAttenuation0,
                  static_cast<float>(std::pow(10.0, -ModulatorCurve(5, 960, X(64)) / 200.0)));
}

// A voice needs a layer and a split whose key and velocity ranges both contain the note. The first
// bank has four such pairs, and its two notes sit next to the key border, 59 and 60, to show that
// one pair answers.
TEST_F(VoiceCreation, ZoneSelection) {
  // Layers split the keyboard (told apart by pan), splits split the velocity range.
  TSf2Riff& B = Bank({Split({{TGenerator::VelRange, Sf2Range(0, 63)}}),
                      Split({{TGenerator::VelRange, Sf2Range(64, 127)}, {TGenerator::Pan, 100}})},
                     {Layer({{TGenerator::KeyRange, Sf2Range(0, 59)}}),
                      Layer({{TGenerator::KeyRange, Sf2Range(60, 127)}, {TGenerator::Pan, 200}})});
  auto High = Play(B, 60, 100);
  ASSERT_EQ(High->WTRz.size(), 1u);
  EXPECT_FLOAT_EQ(High->WTRz[0]->WLpan, 0.5f - 0.3f);  // preset 200 + instrument 100
  auto LowSoft = Play(B, 59, 10);
  ASSERT_EQ(LowSoft->WTRz.size(), 1u);
  EXPECT_EQ(LowSoft->WTRz[0]->WLpan, 0.5f);

  // Key 0 is tested as key 1.
  TSf2Riff& KeyOne = Bank({Split({{TGenerator::KeyRange, Sf2Range(1, 1)}})});
  EXPECT_EQ(Play(KeyOne, 0)->WTRz.size(), 1u);
  EXPECT_EQ(Play(KeyOne, 2)->WTRz.size(), 0u);

  // Identical layers merge into one voice twice as loud.
  auto Doubled = Play(Bank({Split({})}, {Layer({}), Layer({})}));
  ASSERT_EQ(Doubled->WTRz.size(), 1u);
  EXPECT_EQ(Doubled->WTRz[0]->WAttenuation0, 2.0f);

  // A layer without instrument silences the whole preset, even when another matches.
  TSf2Riff& Broken = Bank({Split({})}, {Layer({}), TSf2Zone{{{TGenerator::KeyRange, Sf2Range(0, 10)}}, {}}});
  // Confirms that the layer without instrument survived loading, otherwise the silence below would
  // prove nothing. The note played is key 60, outside that layer's range of 0 to 10, so its mere
  // presence is enough.
  ASSERT_EQ(Preset(Broken)->Layers.size(), 3u);
  EXPECT_EQ(Play(Broken)->WTRz.size(), 0u);

  auto Note = std::make_unique<TrackDataRec>();
  EXPECT_EQ(CreateNoteVoices(Note.get(), nullptr, Voices), 0);
  EXPECT_EQ(CreateNoteVoices(nullptr, Preset(B), Voices), 0);

  // A sample without a rate never sounds.
  TSf2Sample NoRate = Ramp(1000);
  NoRate.SampleRate = 0;
  EXPECT_EQ(Play(Bank({Split({})}, {Layer({})}, NoRate))->WTRz.size(), 0u);
}

TEST_F(VoiceCreation, SampleDataIsLoadedByTheFirstNote) {
  TSf2Riff& B = Bank({Split({})});
  const RSampleData& Sample = *(*B.AllSamples)[0];
  // Loading a bank reads its structure but not the audio. The frames arrive with the first note
  // that needs them.
  ASSERT_EQ(Sample.Wave(), nullptr);
  auto Note = Play(B);
  ASSERT_EQ(Note->WTRz.size(), 1u);
  ASSERT_NE(Sample.Wave(), nullptr);
  // The voice points into the sample's own frames and has no copy, so a bank has to stay alive as
  // long as notes that play it. The fixture's Banks member sees to that.
  EXPECT_EQ(Note->WTRz[0]->Wave.L, Sample.Wave());
  EXPECT_EQ(Note->WTRz[0]->Wave.L[10], 10 * 3 - 1500);

  // A sample whose data cannot be read is skipped; the user hears of the file once.
  TSf2Riff& Gone = Bank({Split({})});
  // The zones are already in memory, so the note still finds its split and fails only when the
  // frames are to be read.
  std::filesystem::remove(Gone.FileName);
  TRecordingMessageSink Messages;
  EXPECT_EQ(Play(Gone)->WTRz.size(), 0u);
  EXPECT_FALSE(Messages.Texts().empty());
}

TEST_F(VoiceCreation, VelocityGeneratorAppliesToLaterZones) {
  TSf2Riff& B = Bank({Split({{TGenerator::Velocity, 30}}), Split({{TGenerator::VelRange, Sf2Range(0, 40)}})});
  auto Note = Play(B, 60, 100);
  // The generator overwrites the velocity in the note itself. The second split, limited to 0 to
  // 40, is then tested against 30 and sounds, although the key was struck at 100; both voices take
  // their attenuation from 30. The bank without the generator shows that the second split stays
  // silent otherwise.
  EXPECT_EQ(Note->Vel, 30);
  ASSERT_EQ(Note->WTRz.size(), 2u);
  const float Expected = static_cast<float>(std::pow(10.0, -ModulatorCurve(5, 960, X(30)) / 200.0));
  EXPECT_FLOAT_EQ(Note->WTRz[0]->WAttenuation0, Expected);
  EXPECT_FLOAT_EQ(Note->WTRz[1]->WAttenuation0, Expected);

  auto Without = Play(Bank({Split({}), Split({{TGenerator::VelRange, Sf2Range(0, 40)}})}), 60, 100);
  EXPECT_EQ(Without->Vel, 100);
  EXPECT_EQ(Without->WTRz.size(), 1u);
}

TEST_F(VoiceCreation, PortamentoNoteHoldsTheSustain) {
  TSf2Riff& B = Bank({Split({{TGenerator::SustainVolEnv, 600}})});
  // 600 cB is 10^(-600 / 200) = 0.001. With a portamento note set, the same bank gives full level
  // instead.
  EXPECT_EQ(Play(B, 60, 127, 0)->WTRz[0]->WVolEnv.Sustain, 1e-3f);
  EXPECT_EQ(Play(B, 60, 127, 48)->WTRz[0]->WVolEnv.Sustain, 1.0f);
}

TEST_F(VoiceCreation, DlsVelocityLengthensTheAttacks) {
  const std::vector<TSf2Gen> Gens = {{TGenerator::AttackVolEnv, 0},
                                     {TGenerator::AttackModEnv, 0},
                                     {TGenerator::DlsVelocityToVolEnvAttack, 1200},
                                     {TGenerator::DlsVelocityToModEnvAttack, Sf2Amount(-1200)}};
  TSf2Riff& Sf2 = Bank({Split(Gens)});
  TSf2Riff& Dls = Bank({Split(Gens)});
  // Set after Load, which expects an SF2 bank, and before the note, since the type is looked at
  // during voice creation.
  Dls.FileType = BankFileDls;  // the creation rules look only at the bank's type

  auto PlainNote = Play(Sf2, 60, 64);
  const WNoteWaveRec& Plain = *PlainNote->WTRz[0];
  EXPECT_EQ(Plain.WVolEnv.iAttack, 0);
  EXPECT_EQ(Plain.WModEnv.iAttack, 0);

  auto Note = Play(Dls, 60, 64);
  const WNoteWaveRec& V = *Note->WTRz[0];
  // The amount is multiplied by the velocity before dividing: 76800 / 127 = 604. Dividing first
  // would give 0 for velocities below 127.
  EXPECT_EQ(V.WVolEnv.iAttack, 1200 * 64 / 127);   // 604
  EXPECT_EQ(V.WModEnv.iAttack, -1200 * 64 / 127);  // -604: the division truncates toward 0
  EXPECT_EQ(V.WVolEnv.Attack, static_cast<uint32_t>(std::nearbyint(
                                  static_cast<float>(44100 * std::pow(double(TimecentBase), 604)))));

  // The volume rule reads only the instrument level; the modulation rule either level.
  TSf2Riff& PresetLevel = Bank(
      {Split(
          {{TGenerator::AttackVolEnv, 0}, {TGenerator::AttackModEnv, 0}, {TGenerator::DlsVelocityToModEnvAttack, 0}})},
      {Layer({{TGenerator::DlsVelocityToVolEnvAttack, 1200}, {TGenerator::DlsVelocityToModEnvAttack, 1200}})});
  PresetLevel.FileType = BankFileDls;
  auto PresetNote = Play(PresetLevel, 60, 127);
  const WNoteWaveRec& P = *PresetNote->WTRz[0];
  // At velocity 127 the full amount would apply. The volume attack stays at 0 because its 1200
  // stands only in the preset layer, while the modulation attack adds the preset's 1200 to the
  // instrument's 0.
  EXPECT_EQ(P.WVolEnv.iAttack, 0);
  EXPECT_EQ(P.WModEnv.iAttack, 1200);
}

TEST_F(VoiceCreation, ControllerModulatorsFollowTheSplitsThenThePresetLayers) {
  const TSf2Mod Cc2ToModLfoDelay{0x0082, TGenerator::DelayModLFO, 100};
  auto Note = Play(Bank({Split({})}, {Layer({}, {Cc2ToModLfoDelay})}));
  const auto& Mods = Note->WTRz[0]->CCModulatorArr;
  // Three defaults and the layer's own modulator. The velocity defaults, whose effect other tests
  // see in attenuation and cutoff, are not in this list.
  ASSERT_EQ(Mods.size(), 4u);
  EXPECT_EQ(*Mods[0], DefaultModWheelToVibrato);
  EXPECT_EQ(*Mods[1], DefaultModPressureToVibrato);
  EXPECT_EQ(*Mods[2], DefaultModPitchWheelToFineTune);
  EXPECT_EQ(Mods[3]->GenOp, TGenerator::DelayModLFO);
  // 0x82 is 130: bit 7 marks a MIDI controller as the source and the low seven bits name
  // controller 2.
  EXPECT_EQ(Mods[3]->Source1, 130);
}

// Every voice stays inside its sample's frames, whatever the zone says.
void ExpectInsideData(const WNoteWaveRec& V) {
  const uint32_t Frames = V.Wave.Frames;
  ASSERT_NE(V.Wave.L, nullptr);
  EXPECT_GE(V.WSize, 2u);
  EXPECT_LE(V.WSize, Frames);
  // Shifting out the 15 fraction bits gives the start frame; that frame and the one after it must
  // both exist. WELoop is the last frame of the loop, so it has to be below the frame count, and a
  // loop needs at least two frames.
  EXPECT_LT((V.Wf >> 15) + 1, static_cast<int64_t>(V.WSize));
  if (V.WLoopType & 1) {
    EXPECT_GE(V.WSLoop, 0);
    EXPECT_LT(V.WSLoop, V.WELoop);
    EXPECT_LT(V.WELoop, static_cast<int32_t>(Frames));
  }
}

TEST_F(VoiceCreation, UntrustedSampleGeometry) {
  struct TGeometryCase {
    const char* Name;
    TSf2Sample Sample;
    std::vector<TSf2Gen> Gens;
    size_t Voices;
    // May be empty, for rows that expect no voice or need only ExpectInsideData; the loop tests it
    // before calling.
    std::function<void(const WNoteWaveRec&)> Check;
  };
  // Bad geometry has two outcomes. A range with fewer than two frames, or a start beyond the end,
  // gives no voice: -999 leaves one frame, and 890 lies past the shortened end of 800. Where
  // enough frames remain, values are clamped or the loop is dropped and the voice still plays, as
  // with the loop of one frame from 100 to 101.
  const std::vector<TGeometryCase> Cases = {
      {"zero-length sample", Ramp(0, 0, 0), {}, 0, nullptr},
      {"one-frame sample", Ramp(1, 0, 0), {}, 0, nullptr},
      {"end offset past the data", Ramp(1000), {{1, 5000}}, 1,
       [](const WNoteWaveRec& V) { EXPECT_EQ(V.WSize, 1000u); }},
      {"end offset leaving one frame", Ramp(1000), {{1, Sf2Amount(-999)}}, 0, nullptr},
      {"coarse end offset far before the start", Ramp(1000), {{12, Sf2Amount(-32768)}}, 0, nullptr},
      {"start offset past a shortened end", Ramp(1000), {{0, 890}, {1, Sf2Amount(-200)}}, 0, nullptr},
      {"negative start offset", Ramp(1000), {{0, Sf2Amount(-500)}}, 1,
       [](const WNoteWaveRec& V) { EXPECT_EQ(V.Wf, 0); }},
      {"loop of one frame", Ramp(1000, 100, 101), {{54, 1}}, 1,
       [](const WNoteWaveRec& V) { EXPECT_EQ(V.WLoopType & 1, 0); }},
      {"loop end past the data", Ramp(1000, 100, 900), {{54, 1}, {3, 500}}, 1, nullptr},
      {"fallback to header loop points outside the data", Ramp(1000, 2000, 3000),
       {{54, 3}, {3, Sf2Amount(-2500)}}, 1,
       [](const WNoteWaveRec& V) { EXPECT_EQ(V.WLoopType & 1, 0); }},
      {"header loop start inside, end outside", Ramp(1000, 500, 5000), {{54, 1}, {2, 10}, {3, Sf2Amount(-4499)}}, 1,
       nullptr},
      {"pitch far beyond hearing", Ramp(1000), {{56, 1200}, {51, 120}}, 1,
       [](const WNoteWaveRec& V) {
         // Key 127 is 67 keys above the root; at 1200 cents each plus 120 semitones that asks for
         // 77 octaves. The ceiling of 131071 keeps the fixed-point step, 131071 * 32768, just
         // below 2^32, so it neither overflows nor wraps to 0.
         EXPECT_LE(V.WShiftFactor0, 131071.0f);
         EXPECT_GT(V.WcShiftFactor, 0u);
       }},
  };
  for (const TGeometryCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSf2Riff& B = Bank({Split(C.Gens)}, {Layer({})}, C.Sample);
    auto Note = Play(B, 127);
    ASSERT_EQ(Note->WTRz.size(), C.Voices);
    for (const auto& V : Note->WTRz) {
      ExpectInsideData(*V);
      if (C.Check) C.Check(*V);
    }
  }
}

TEST_F(VoiceCreation, ModifyFamilyDiffersFromCreationOnPurpose) {
  auto Note = PlayOne({{TGenerator::InitialFilterFc, 13450}});
  // The steps below all work on this one voice, and several build on what earlier ones left
  // behind, such as the attack length. Moving a step can change later expectations.
  WNoteWaveRec& V = *Note->WTRz[0];
  EXPECT_EQ(V.WVolEnv.Release, 441u);
  EXPECT_EQ(ModifyVolEnvRelease(V, 0, -12000), -12000);
  // The 0.1 s belongs to -12000 and is not a general minimum: -5000 just below asks for 56 ms and
  // gets its own 2455 samples.
  EXPECT_EQ(V.WVolEnv.Release, 4410u);  // 0.1 s here, 0.01 s at creation
  EXPECT_EQ(V.WVolEnv.ReleaseStep, 4);   // long enough to walk the curve
  EXPECT_EQ(V.WVolEnv.ReleaseStepS, 0.0f);
  ModifyVolEnvRelease(V, 0, -5000);      // 56 ms: too short for the curve, linear
  EXPECT_EQ(V.WVolEnv.Release, 2455u);
  EXPECT_EQ(V.WVolEnv.ReleaseStep, -1);
  EXPECT_NEAR(V.WVolEnv.ReleaseStepS * 2455.0, 1.0, 1e-3);

  ModifyVolEnvSustain(V, 1000, 0);
  // 1000 cB would be 0.00001, which creation keeps; here the level stops at 0.001, the value of
  // 600 cB.
  EXPECT_EQ(V.WVolEnv.Sustain, 0.001f);  // floored, unlike creation
  ModifyVolEnvSustain(V, 200, 0);
  EXPECT_FLOAT_EQ(V.WVolEnv.Sustain, 0.1f);

  // Attacks under 5 ms: creation rounds them up to 5 ms, modulation to 1 ms.
  auto Short = PlayOne({{TGenerator::AttackVolEnv, Sf2Amount(-11000)}});
  EXPECT_EQ(Short->WTRz[0]->WVolEnv.Attack, 220u);
  EXPECT_EQ(ModifyVolEnvAttack(V, -11000, 0), -11000);
  // 2^(-11000 / 1200) s is about 1.74 ms or 77 samples. That is above the 1 ms minimum, so
  // modulation keeps it, where creation gave 220.
  EXPECT_EQ(V.WVolEnv.Attack, static_cast<uint32_t>(std::nearbyint(
                                  static_cast<float>(44100 * std::pow(double(TimecentBase), -11000)))));
  EXPECT_EQ(V.WVolEnv.Hold, V.WVolEnv.Attack);  // hold follows the new attack end

  // A new delay moves the attack end along, not the hold end.
  const uint32_t Hold = V.WVolEnv.Hold;
  const uint32_t AttackLength = V.WVolEnv.Attack - V.WVolEnv.Delay;
  ModifyVolEnvDelay(V, 0, 0);
  EXPECT_EQ(V.WVolEnv.Delay, 44100u);
  EXPECT_EQ(V.WVolEnv.Attack, 44100u + AttackLength);
  EXPECT_EQ(V.WVolEnv.Hold, Hold);

  // The filter switches on below 13508 under modulation, below 13400 at creation.
  EXPECT_FALSE(V.WlpFilter.defined);
  EXPECT_EQ(ModifyFilterCutoff(V, 0, 13450), 13450);
  EXPECT_TRUE(V.WlpFilter.defined);
  EXPECT_EQ(ModifyFilterCutoff(V, 20000, 0), 13508);
  EXPECT_FALSE(V.WlpFilter.defined);
  EXPECT_EQ(V.WFilterFcNew, 13508);
  // With a resonance it runs at the top too.
  ModifyFilterQ(V, 10, 0);
  EXPECT_TRUE(V.WlpFilter.defined);
  ModifyFilterQ(V, 0, 0);
  EXPECT_FALSE(V.WlpFilter.defined);
  ModifyFilterCutoff(V, -500, 8000);
  // The resonance gain follows the 10 cB row under modulation.
  EXPECT_EQ(ModifyFilterQ(V, 1, 5), 15);
  EXPECT_FLOAT_EQ(V.WlpFilter.gain, static_cast<float>(std::pow(10.0, -1 / 500.0)));
  // The cutoff set before is -500 + 8000 = 7500, which is column 6000.
  EXPECT_EQ(V.WlpFilter.c, FilterCoefC[1][7500 - 1500]);
  EXPECT_EQ(ModifyFilterQ(V, 1000, 0), 960);

  EXPECT_EQ(ModifyModEnvRelease(V, 0, -12000), -12000);
  EXPECT_EQ(V.WModEnv.Release, 4410u);
  EXPECT_EQ(V.WModEnv.ReleaseDec, static_cast<float>(1.0 / 4410.0));
  ModifyModLfoDelay(V, 0, 0);
  EXPECT_EQ(V.WdelayModLFO, 44100u);
  ModifyModLfoDelay(V, 0, -12000);
  EXPECT_EQ(V.WdelayModLFO, 0u);  // below 1 ms
  // Results are clamped to the generator's limits.
  EXPECT_EQ(ModifyVolEnvHold(V, 10000, 0), 5000);
  EXPECT_EQ(ModifyVibLfoRate(V, -30000, 0), -16000);
  // The sum of 2000 is limited to 1000 before the conversion, so the level comes out as 0 and not
  // negative.
  EXPECT_EQ(ModifyModEnvSustain(V, 2000, 0), 1000);
  EXPECT_EQ(V.WModEnv.Sustain, 0.0f);
}

}  // namespace
