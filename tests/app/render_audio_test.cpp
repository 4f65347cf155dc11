// What comes out of the whole path, MIDI file -> render sub-command -> WAV, judged on the
// audio itself: pitch, the percussion kit on channel 10, volume and pan levels, and a
// clean note start. The fixture bank holds pure sines, so each measurement has one exact
// expected value; a real General MIDI bank, when installed, checks the pitch of A4.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/dls_writer.h"
#include "tests/support/midi_writer.h"
#include "tests/support/sf2_writer.h"
#include "tests/support/test_resources.h"

namespace {

constexpr double Rate = 44100;
constexpr double Pi = 3.14159265358979323846;

// A looped sine of whole periods, starting at phase 0 so the sample's own first step is small.
TSf2Sample Sine(const std::string& Name, int PeriodFrames, int Periods, uint32_t SampleRate, uint8_t RootKey) {
  TSf2Sample S;
  S.Name = Name;
  S.SampleRate = SampleRate;
  S.OriginalKey = RootKey;
  for (int i = 0; i < PeriodFrames * Periods; ++i)
    S.Frames.push_back(static_cast<int16_t>(std::lround(16000 * std::sin(2 * Pi * i / PeriodFrames))));
  S.LoopEnd = static_cast<uint32_t>(S.Frames.size());
  return S;
}

TSf2Zone Looped(uint16_t Sample, int Pan = 0) {
  return TSf2Zone{{{TGenerator::Pan, Sf2Amount(Pan)},
                   {TGenerator::ReleaseVolEnv, Sf2Amount(-2400)},
                   {TGenerator::SampleModes, 1},
                   {TGenerator::SampleID, Sample}},
                  {}};
}

// Presets:
//   0:0 "Sine"   441 Hz at key 60 (100-frame period at 44100 Hz);
//   0:1 "Sine22" 441 Hz at key 60 from a 22050 Hz sample (50-frame period);
//   128:0 "Kit"  1764 Hz at key 36 (25-frame period), far from the 110.25 Hz that the
//                melodic preset gives key 36, so the kit is recognisable by its pitch;
//   0:2 "Stereo" a stereo pair at key 60: 441 Hz panned hard left, 882 Hz hard right.
void WriteBank(const std::string& Path) {
  TSf2Writer W;
  W.AddSample(Sine("Sine441", 100, 44, 44100, 60));
  W.AddSample(Sine("Sine22k", 50, 44, 22050, 60));
  W.AddSample(Sine("Kit", 25, 88, 44100, 36));
  W.AddSample(Sine("Sine882", 50, 88, 44100, 60));
  for (uint16_t i = 0; i < 3; ++i) W.AddInstrument({"I" + std::to_string(i), {Looped(i)}});
  W.AddInstrument({"Stereo", {Looped(0, -500), Looped(3, 500)}});
  W.AddPreset({"Sine", 0, 0, {TSf2Zone{{{TGenerator::Instrument, 0}}, {}}}});
  W.AddPreset({"Sine22", 1, 0, {TSf2Zone{{{TGenerator::Instrument, 1}}, {}}}});
  W.AddPreset({"Kit", 0, 128, {TSf2Zone{{{TGenerator::Instrument, 2}}, {}}}});
  W.AddPreset({"Stereo", 2, 0, {TSf2Zone{{{TGenerator::Instrument, 3}}, {}}}});
  W.WriteFile(Path);
}

struct TStereo {
  std::vector<double> Left, Right;
};

// Renders Song with Bank (reverb off) and returns the WAV's two channels.
TStereo Render(const TTempDir& Dir, const std::string& Bank, const TMidiWriter& Song) {
  const std::string Mid = Dir.File("song.mid"), Wav = Dir.File("out.wav");
  Song.Save(Mid);
  std::filesystem::remove(Wav);
  const std::string Command = std::string(ZORIMVEL_BINARY_DIR) + "/zorimvel render --reverb off --bank " + Bank +
                              " -o " + Wav + " " + Mid + " >/dev/null";
  const int Status = std::system(Command.c_str());
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Command;
  std::ifstream In(Wav, std::ios::binary);
  std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  TStereo Out;
  for (size_t i = 44; i + 4 <= Bytes.size(); i += 4) {
    int16_t L, R;
    std::memcpy(&L, &Bytes[i], 2);
    std::memcpy(&R, &Bytes[i + 2], 2);
    Out.Left.push_back(L);
    Out.Right.push_back(R);
  }
  return Out;
}

// 120 beats per minute, 480 ticks per beat: Setup's events at 0, then one note from 0.5 s
// to 2.5 s.
TMidiWriter OneNote(int Channel, int Key, const std::function<void(TMidiTrackWriter&)>& Setup = {}) {
  TMidiWriter Song(480);
  Song.AddTrack().Tempo(120);
  TMidiTrackWriter& T = Song.AddTrack();
  if (Setup) Setup(T);
  T.At(480).Note(Channel, Key, 127, 1920);
  return Song;
}

// The steady part of the note: 1.0 s to 1.4 s.
std::vector<double> Steady(const std::vector<double>& X) {
  if (X.size() < 1.4 * Rate) return {};
  return {X.begin() + static_cast<long>(1.0 * Rate), X.begin() + static_cast<long>(1.4 * Rate)};
}

double Rms(const std::vector<double>& X) {
  double Sum = 0;
  for (const double V : X) Sum += V * V;
  return X.empty() ? 0 : std::sqrt(Sum / X.size());
}

// Normalised autocorrelation of X at a lag, over the first X.size() - MaxLag frames.
double Correlation(const std::vector<double>& X, size_t Lag, size_t MaxLag) {
  double XY = 0, XX = 0, YY = 0;
  for (size_t i = 0; i + MaxLag < X.size(); ++i) {
    XY += X[i] * X[i + Lag];
    XX += X[i] * X[i];
    YY += X[i + Lag] * X[i + Lag];
  }
  return XX > 0 && YY > 0 ? XY / std::sqrt(XX * YY) : 0;
}

// The peak of the correlation near Lag, refined between frames by a parabola.
double PeakLag(const std::vector<double>& X, size_t Lag, size_t MaxLag) {
  while (Lag + 1 < MaxLag && Correlation(X, Lag + 1, MaxLag) > Correlation(X, Lag, MaxLag)) ++Lag;
  while (Lag > 2 && Correlation(X, Lag - 1, MaxLag) > Correlation(X, Lag, MaxLag)) --Lag;
  const double A = Correlation(X, Lag - 1, MaxLag), B = Correlation(X, Lag, MaxLag),
               C = Correlation(X, Lag + 1, MaxLag);
  const double Den = A - 2 * B + C;
  return Lag + (Den < 0 ? 0.5 * (A - C) / Den : 0.0);
}

// The fundamental in Hz, 0 when there is none: the shortest lag whose correlation comes
// near the best one (which keeps octave errors out), then measured again at the multiple
// of that period closest to 2000 frames, so the error between frames is divided by it.
double Pitch(const std::vector<double>& X) {
  const size_t MinLag = 10, MaxLag = 2200;  // 20 Hz .. 4.4 kHz
  if (X.size() < 3 * MaxLag) return 0;
  std::vector<double> R(MaxLag / 2);
  for (size_t L = MinLag; L < R.size(); ++L) R[L] = Correlation(X, L, MaxLag);
  const double Best = *std::max_element(R.begin(), R.end());
  if (Best < 0.5) return 0;
  size_t First = MinLag + 1;
  while (First + 1 < R.size() && !(R[First] >= 0.9 * Best && R[First] >= R[First - 1] && R[First] >= R[First + 1]))
    ++First;
  const double Period = PeakLag(X, First, MaxLag);
  const double Multiple = std::max(1.0, std::floor(2000 / Period));
  return Multiple * Rate / PeakLag(X, static_cast<size_t>(std::lround(Multiple * Period)), MaxLag);
}

double Cents(double Hz, double Expected) { return 1200 * std::log2(Hz / Expected); }

class RenderAudio : public testing::Test {
protected:
  void SetUp() override { WriteBank(Bank); }
  TTempDir Dir;
  const std::string Bank = Dir.File("bank.sf2");
};

TEST_F(RenderAudio, NotesSoundAtTheirPitchAndChannelTenPlaysTheKit) {
  struct {
    const char* What;
    int Channel, Program, Key;
    double Hz;
  } const Cases[] = {
      {"root key", 0, 0, 60, 441},
      {"nine semitones up", 0, 0, 69, 441 * std::pow(2, 9 / 12.0)},
      {"two octaves down", 0, 0, 36, 441 / 4.0},
      {"22050 Hz sample an octave up", 0, 1, 72, 882},
      {"channel 10 plays the kit, not preset 0", 9, 0, 36, 1764},
      {"channel 10 without kit 1 plays the standard kit, not preset 0:1", 9, 1, 36, 1764},
  };
  for (const auto& C : Cases) {
    const TStereo Out =
        Render(Dir, Bank, OneNote(C.Channel, C.Key, [&](TMidiTrackWriter& T) { T.ProgramChange(C.Channel, C.Program); }));
    const double Hz = Pitch(Steady(Out.Left));
    EXPECT_NEAR(Cents(Hz, C.Hz), 0, 1) << C.What << ": " << Hz << " Hz";
  }
}

// A real bank's samples are tuned by ear to within a few cents: TimGM6mb's flute plays
// its A4 14 cents sharp, which is its sample's own pitch after the bank's correction (the
// engine matches that to a cent), so the ocarina, a near-sine tuned within 2 cents, is
// the one that tells whether root key, correction and sample rate add up to 440 Hz.
TEST_F(RenderAudio, A4OnTheOcarinaOfTheSystemGeneralMidiBankIs440Hz) {
  const std::string Gm = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  REQUIRE_TEST_RESOURCE(std::filesystem::exists(Gm), Gm + " (timgm6mb-soundfont)");
  const TStereo Out = Render(Dir, Gm, OneNote(0, 69, [](TMidiTrackWriter& T) { T.ProgramChange(0, 79); }));
  const double Hz = Pitch(Steady(Out.Left));
  EXPECT_NEAR(Cents(Hz, 440), 0, 5) << Hz << " Hz";
}

TEST_F(RenderAudio, VolumeFollowsTheSquareOfTheControllerAndHardLeftSilencesTheRight) {
  const auto Levels = [&](int Volume, int Pan) {
    const TStereo Out = Render(Dir, Bank, OneNote(0, 60, [&](TMidiTrackWriter& T) {
                                 T.Controller(0, 7, Volume).Controller(0, 10, Pan);
                               }));
    return std::pair{Rms(Steady(Out.Left)), Rms(Steady(Out.Right))};
  };
  const auto [FullL, FullR] = Levels(127, 64);
  ASSERT_GT(FullL, 1000);
  EXPECT_NEAR(FullR / FullL, 1, 0.01) << "centred notes are equally loud on both sides";

  const auto [HalfL, HalfR] = Levels(64, 64);
  const double Expected = (64 / 127.0) * (64 / 127.0);
  EXPECT_NEAR(HalfL / FullL, Expected, 0.02 * Expected);
  EXPECT_NEAR(HalfR / FullR, Expected, 0.02 * Expected);

  const auto [LeftL, LeftR] = Levels(127, 0);
  EXPECT_LT(LeftR, 1.0) << "hard left leaks into the right channel";
  EXPECT_GT(LeftL, 1.3 * FullL) << "the left side takes the power the right side lost";
}

// A DLS piano's regions each carry their own "wsmp" tuning and articulation: every key
// plays at its region's pitch and with its region's envelope, and the same tuning written
// as a SoundFont plays at the same pitch.
TEST_F(RenderAudio, DlsRegionsKeepTheirOwnTuningAndEnvelope) {
  const std::vector<int16_t> Frames = Sine("W", 100, 44, 44100, 60).Frames;
  const auto Region = [](uint16_t Lo, uint16_t Hi, uint16_t Unity, int16_t Tune, std::vector<TDlsConnection> Art) {
    return TDlsRegion{.KeyLo = Lo, .KeyHi = Hi, .Wave = 0,
                      .Sample = TDlsWaveSample{.UnityNote = Unity, .FineTune = Tune, .Loop = TDlsLoop{0, 4400}},
                      .Connections = std::move(Art)};
  };
  TDlsWriter W;
  W.AddWave({.Name = "W", .Frames = Frames, .SampleRate = 44100,
             .Sample = TDlsWaveSample{.UnityNote = 60, .FineTune = 3, .Loop = TDlsLoop{0, 4400}}});
  // Keys up to 64: +40 cents, decays to silence within 0.4 s. Keys above: 30
  // cents flat, a full sustain. The instrument's own list (a slow decay) is what neither
  // region uses.
  W.AddInstrument({.Name = "Piano",
                   .Regions = {Region(0, 64, 60, 40, {{0, 0, 519, 0, DlsScale(-3600)}, {0, 0, 522, 0, 0}}),
                               Region(65, 127, 72, -30, {{0, 0, 522, 0, DlsScale(1000)}})},
                   .Connections = {{0, 0, 519, 0, DlsScale(6000)}, {0, 0, 522, 0, 0}}});
  const std::string Dls = Dir.File("piano.dls");
  W.WriteFile(Dls);

  // The same two regions as a SoundFont: fine tune generators on a sample tuned +3.
  TSf2Writer S;
  TSf2Sample Sample = Sine("W", 100, 44, 44100, 60);
  Sample.Correction = 3;
  S.AddSample(Sample);
  const auto Zone = [](int Lo, int Hi, int Root, int Tune) {
    return TSf2Zone{{{TGenerator::KeyRange, static_cast<uint16_t>(Lo | Hi << 8)},
                     {TGenerator::FineTune, Sf2Amount(Tune)},
                     {TGenerator::OverridingRootKey, static_cast<uint16_t>(Root)},
                     {TGenerator::SampleModes, 1},
                     {TGenerator::SampleID, 0}},
                    {}};
  };
  S.AddInstrument({"Piano", {Zone(0, 64, 60, 37), Zone(65, 127, 72, -33)}});
  S.AddPreset({"Piano", 0, 0, {TSf2Zone{{{TGenerator::Instrument, 0}}, {}}}});
  const std::string Sf2 = Dir.File("piano.sf2");
  S.WriteFile(Sf2);

  struct {
    int Key;
    double Hz;
  } const Cases[] = {{60, 441 * std::pow(2, 40 / 1200.0)}, {79, 441 * std::pow(2, (700 - 30) / 1200.0)}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Key);
    const TStereo FromDls = Render(Dir, Dls, OneNote(0, C.Key));
    const TStereo FromSf2 = Render(Dir, Sf2, OneNote(0, C.Key));
    // Pitch from the note's first 0.2 s, before the short region's decay has ended it.
    const auto Early = [](const std::vector<double>& X) {
      return std::vector<double>(X.begin() + static_cast<long>(0.5 * Rate), X.begin() + static_cast<long>(0.7 * Rate));
    };
    ASSERT_GT(FromDls.Left.size(), 1.4 * Rate);
    const double DlsHz = Pitch(Early(FromDls.Left)), Sf2Hz = Pitch(Early(FromSf2.Left));
    EXPECT_NEAR(Cents(DlsHz, C.Hz), 0, 1) << DlsHz << " Hz";
    EXPECT_NEAR(Cents(DlsHz, Sf2Hz), 0, 3) << DlsHz << " Hz against " << Sf2Hz << " Hz";
  }
  // The short region has decayed to silence by the steady window; the sustained one has not.
  const double Short = Rms(Steady(Render(Dir, Dls, OneNote(0, 60)).Left));
  const double Held = Rms(Steady(Render(Dir, Dls, OneNote(0, 79)).Left));
  EXPECT_GT(Held, 1000);
  EXPECT_LT(Short, 0.001 * Held);
}

// The amplitude of the sine of Period frames in X (a whole number of periods of every
// probe fits the steady window, so the probes do not leak into each other).
double Amplitude(const std::vector<double>& X, int Period) {
  const size_t N = X.size() / 100 * 100;
  double Re = 0, Im = 0;
  for (size_t i = 0; i < N; ++i) {
    Re += X[i] * std::cos(2 * Pi * i / Period);
    Im += X[i] * std::sin(2 * Pi * i / Period);
  }
  return N ? 2 * std::hypot(Re, Im) / N : 0;
}

// The channel's pan moves each voice of a stereo pair from its own place: panned hard
// left, the left half stays left and the right half comes to the centre; nothing is lost.
TEST_F(RenderAudio, StereoInstrumentPannedKeepsBothHalves) {
  const auto Halves = [&](int Pan) {
    const TStereo Out = Render(Dir, Bank, OneNote(0, 60, [&](TMidiTrackWriter& T) {
                                 T.ProgramChange(0, 2).Controller(0, 10, Pan);
                               }));
    const std::vector<double> L = Steady(Out.Left), R = Steady(Out.Right);
    // 441 Hz is the left half, 882 Hz the right half.
    return std::array<double, 4>{Amplitude(L, 100), Amplitude(L, 50), Amplitude(R, 100), Amplitude(R, 50)};
  };
  const auto Centre = Halves(64);
  ASSERT_GT(Centre[0], 1000);
  EXPECT_NEAR(Centre[3] / Centre[0], 1, 0.01);  // each half on its own side
  EXPECT_LT(Centre[1], 0.01 * Centre[0]);
  EXPECT_LT(Centre[2], 0.01 * Centre[0]);

  const auto Left = Halves(0);
  EXPECT_NEAR(Left[0] / Centre[0], 1, 0.01);    // the left half stays where it was
  EXPECT_NEAR(Left[1] / Centre[0], 0.5, 0.01);  // the right half comes to the centre
  EXPECT_NEAR(Left[3] / Centre[0], 0.5, 0.01);
  EXPECT_LT(Left[2], 0.01 * Centre[0]);

  const auto Right = Halves(127);  // 127 is 63/64 of the way: the left half is nearly centred
  EXPECT_NEAR(Right[3] / Centre[0], 1, 0.01);
  EXPECT_NEAR(Right[0] / Centre[0], 1 - 63 / 128.0, 0.01);
  EXPECT_NEAR(Right[2] / Centre[0], 63 / 128.0, 0.01);
  EXPECT_LT(Right[1], 0.01 * Centre[0]);
}

// The note's first 50 ms may step from one frame to the next no further than the steady
// note does: a bigger step is a click the engine added (the sample starts at zero and
// climbs no faster than it does later).
TEST_F(RenderAudio, NoteStartsWithoutAClick) {
  for (const int Key : {60, 84}) {
    const TStereo Out = Render(Dir, Bank, OneNote(0, Key));
    const auto MaxStep = [](const std::vector<double>& X, size_t From, size_t To) {
      double Max = 0;
      for (size_t i = From + 1; i < To && i < X.size(); ++i) Max = std::max(Max, std::abs(X[i] - X[i - 1]));
      return Max;
    };
    for (const auto* Channel : {&Out.Left, &Out.Right}) {
      const size_t Start = static_cast<size_t>(0.5 * Rate);
      ASSERT_GT(Channel->size(), 1.4 * Rate);
      EXPECT_EQ(MaxStep(*Channel, 0, Start), 0) << "sound before the note";
      const double Onset = MaxStep(*Channel, Start - 1, Start + static_cast<size_t>(0.05 * Rate));
      const double Later = MaxStep(*Channel, static_cast<size_t>(1.0 * Rate), static_cast<size_t>(1.4 * Rate));
      ASSERT_GT(Later, 100) << "key " << Key;
      EXPECT_LE(Onset, Later + 2) << "key " << Key;
    }
  }
}

}  // namespace
