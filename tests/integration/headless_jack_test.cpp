// The headless synthesizer on a real JACK server: a JACK MIDI client (jack_midiseq) plays
// a three-note loop into Zorimvel's JACK MIDI port, jack_rec records Zorimvel's output,
// and the recording must hold the three pitches without dropouts. The bank is built here:
// one looped sine of 100 frames per period (441 Hz at key 60) over every key, so the
// pitches are known exactly. Skips when no JACK server answers or the JACK tools are
// missing; every process it starts is stopped within a bounded time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/asio_host.h"
#include "tests/support/sf2_writer.h"
#include "tests/support/test_resources.h"

namespace {

using namespace std::chrono_literals;

// A child process with its output in a file; killed (TERM, then KILL) if still running.
class TChild {
public:
  TChild(const std::vector<std::string>& Args, const std::string& OutFile) {
    FPid = fork();
    if (FPid == 0) {
      FILE* Out = std::fopen(OutFile.c_str(), "w");
      if (Out != nullptr) {
        dup2(fileno(Out), 1);
        dup2(fileno(Out), 2);
      }
      std::vector<char*> Argv;
      for (const auto& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
      Argv.push_back(nullptr);
      execvp(Argv[0], Argv.data());
      _exit(127);
    }
  }
  ~TChild() { Stop(SIGKILL, 0ms); }
  // Sends Signal and waits up to Grace for the exit; KILL after that. The exit status,
  // or -1 when it had to be killed.
  int Stop(int Signal, std::chrono::milliseconds Grace) {
    if (FPid <= 0) return FStatus;
    kill(FPid, Signal);
    if (Wait(Grace)) return FStatus;
    kill(FPid, SIGKILL);
    Wait(1000ms);
    FStatus = -1;
    return FStatus;
  }
  // Waits up to Limit for the exit; true when it ended.
  bool Wait(std::chrono::milliseconds Limit) {
    const auto End = std::chrono::steady_clock::now() + Limit;
    while (FPid > 0) {
      int Status = 0;
      if (waitpid(FPid, &Status, WNOHANG) == FPid) {
        FStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        FPid = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() >= End) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

private:
  pid_t FPid = -1;
  int FStatus = -1;
};

std::string ReadAll(const std::string& Path) {
  std::ifstream In(Path);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// The first channel of a WAV file (16-bit, 24-bit, 32-bit PCM or 32-bit float) as floats.
std::vector<float> ReadWavChannel0(const std::string& Path, uint32_t& Rate) {
  std::ifstream In(Path, std::ios::binary);
  std::vector<char> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::vector<float> Samples;
  if (Data.size() < 12 || std::memcmp(Data.data(), "RIFF", 4) != 0) return Samples;
  uint16_t Format = 0, Channels = 0, Bits = 0;
  size_t Pos = 12;
  while (Pos + 8 <= Data.size()) {
    uint32_t Size;
    std::memcpy(&Size, &Data[Pos + 4], 4);
    const char* Body = &Data[Pos + 8];
    if (std::memcmp(&Data[Pos], "fmt ", 4) == 0) {
      std::memcpy(&Format, Body, 2);
      std::memcpy(&Channels, Body + 2, 2);
      std::memcpy(&Rate, Body + 4, 4);
      std::memcpy(&Bits, Body + 14, 2);
      if (Format == 0xFFFE && Size >= 26) std::memcpy(&Format, Body + 24, 2);  // extensible
    } else if (std::memcmp(&Data[Pos], "data", 4) == 0 && Channels > 0) {
      const size_t Frame = static_cast<size_t>(Channels) * Bits / 8;
      const size_t Count = std::min<size_t>(Size, Data.size() - Pos - 8) / Frame;
      for (size_t i = 0; i < Count; ++i) {
        const char* S = Body + i * Frame;
        float V = 0;
        if (Format == 3 && Bits == 32) {
          std::memcpy(&V, S, 4);
        } else if (Bits == 16) {
          int16_t X;
          std::memcpy(&X, S, 2);
          V = X / 32768.0f;
        } else if (Bits == 24) {
          const int32_t X = (static_cast<int32_t>(static_cast<int8_t>(S[2])) << 16) |
                            (static_cast<uint8_t>(S[1]) << 8) | static_cast<uint8_t>(S[0]);
          V = static_cast<float>(X) / 8388608.0f;
        } else if (Bits == 32) {
          int32_t X;
          std::memcpy(&X, S, 4);
          V = static_cast<float>(X) / 2147483648.0f;
        }
        Samples.push_back(V);
      }
      break;
    }
    Pos += 8 + Size + (Size & 1);
  }
  return Samples;
}

// The frequency of a window by the first strong peak of its autocorrelation.
double WindowPitch(const float* X, size_t N, uint32_t Rate) {
  const size_t MinLag = Rate / 1500, MaxLag = Rate / 200;
  double Energy = 0;
  for (size_t i = 0; i < N; ++i) Energy += X[i] * X[i];
  if (Energy <= 0) return 0;
  size_t BestLag = 0;
  double Best = 0;
  for (size_t Lag = MinLag; Lag <= MaxLag; ++Lag) {
    double Sum = 0;
    for (size_t i = 0; i + Lag < N; ++i) Sum += X[i] * X[i + Lag];
    if (Sum > Best) Best = Sum, BestLag = Lag;
  }
  if (BestLag == 0 || Best < 0.5 * Energy * (N - BestLag) / N) return 0;
  // Parabolic refinement around the peak.
  auto At = [&](size_t Lag) {
    double Sum = 0;
    for (size_t i = 0; i + Lag < N; ++i) Sum += X[i] * X[i + Lag];
    return Sum;
  };
  const double A = At(BestLag - 1), B = Best, C = At(BestLag + 1);
  const double Shift = (A - 2 * B + C) != 0 ? 0.5 * (A - C) / (A - 2 * B + C) : 0;
  return Rate / (static_cast<double>(BestLag) + Shift);
}

TEST(HeadlessJack, MelodyFromAJackMidiClientIsPlayedAtItsPitchesWithoutDropouts) {
  REQUIRE_TEST_RESOURCE(JackServerAnswers(), "a JACK server (jack_lsp)");
  for (const char* Tool : {"jack_midiseq", "jack_rec", "jack_connect"})
    REQUIRE_TEST_RESOURCE(HaveTool(Tool), std::string("the JACK example client ") + Tool);
  ASSERT_TRUE(JackServerRunning()) << "jack_lsp reaches the server, our own probe does not";

  TTempDir Dir;
  TSf2Writer Bank;
  TSf2Sample Sine;
  Sine.Name = "Sine";
  for (int i = 0; i < 4400; ++i) Sine.Frames.push_back(static_cast<int16_t>(12000 * std::sin(2 * M_PI * i / 100.0)));
  Sine.LoopStart = 0;
  Sine.LoopEnd = 4400;
  Bank.AddSample(Sine);
  TSf2Zone Zone;
  Zone.Gens.push_back({43, Sf2Range(0, 127)});  // key range
  Zone.Gens.push_back({38, Sf2Amount(-2400)});  // release 0.25 s
  Zone.Gens.push_back({54, 1});                 // looped
  Zone.Gens.push_back({53, 0});                 // sample 0
  Bank.AddInstrument({"Sine", {Zone}});
  TSf2Zone Layer;
  Layer.Gens.push_back({41, 0});
  Bank.AddPreset({"Sine", 0, 0, {Layer}});
  Bank.AddPreset({"Sine kit", 0, 128, {Layer}});
  const std::string BankFile = Dir.File("sine.sf2");
  Bank.WriteFile(BankFile);

  const std::string Log = Dir.File("zorimvel.txt");
  TChild Synth({std::string(ZORIMVEL_BINARY_DIR) + "/zorimvel", "--headless", "--ini", Dir.File("Zorimvel.ini"),
                "--output", "jack", "--bank", BankFile},
               Log);
  bool Playing = false;
  for (int i = 0; i < 500 && !Playing; ++i) {
    std::this_thread::sleep_for(20ms);
    Playing = ReadAll(Log).find("zorimvel: playing") != std::string::npos;
  }
  ASSERT_TRUE(Playing) << ReadAll(Log);
  EXPECT_NE(ReadAll(Log).find("through jack"), std::string::npos) << ReadAll(Log);
  EXPECT_NE(ReadAll(Log).find("Zorimvel JACK In"), std::string::npos) << ReadAll(Log);

  // A 2 s loop at 44.1 kHz (the loop is in samples, so at another server rate the notes
  // just come at other times): C4, E4, G4, each 0.5 s with 0.17 s between.
  const std::string Client = "zorimvel_test_seq_" + std::to_string(getpid());
  TChild Seq({"jack_midiseq", Client, "88200", "0", "60", "22050", "29400", "64", "22050", "58800", "67", "22050"},
             Dir.File("seq.txt"));
  bool Connected = false;
  for (int i = 0; i < 100 && !Connected; ++i) {
    std::this_thread::sleep_for(20ms);
    Connected = std::system(("jack_connect " + Client + ":out 'Zorimvel JACK In:midi' >/dev/null 2>&1").c_str()) == 0;
  }
  ASSERT_TRUE(Connected);

  const std::string Wav = Dir.File("take.wav");
  TChild Rec({"jack_rec", "-f", Wav, "-d", "5", "Zorimvel:out_1", "Zorimvel:out_2"}, Dir.File("rec.txt"));
  EXPECT_TRUE(Rec.Wait(15000ms)) << "jack_rec did not finish";
  Rec.Stop(SIGINT, 1000ms);
  Seq.Stop(SIGTERM, 2000ms);
  EXPECT_EQ(Synth.Stop(SIGTERM, 10000ms), 0) << ReadAll(Log);
  const std::string Out = ReadAll(Log);
  EXPECT_NE(Out.find("zorimvel: stopped after"), std::string::npos) << Out;
  EXPECT_NE(Out.find(", 0 dropped events"), std::string::npos) << Out;
  // The first run created the configuration and wrote the exit settings into it.
  const std::string Ini = ReadAll(Dir.File("Zorimvel.ini"));
  EXPECT_NE(Ini.find("[Tracks]"), std::string::npos) << Ini;
  EXPECT_NE(Ini.find("10=9,128,0,1,0"), std::string::npos) << Ini;

  uint32_t Rate = 0;
  const std::vector<float> Take = ReadWavChannel0(Wav, Rate);
  ASSERT_GT(Rate, 0u);
  ASSERT_GT(Take.size(), Rate * 4u) << "recording too short";

  // Pitches of the loud 40 ms windows.
  const size_t Window = Rate / 25;
  std::vector<double> Rms;
  bool Heard[3] = {false, false, false};
  const double Expected[3] = {441.0, 441.0 * std::pow(2.0, 4 / 12.0), 441.0 * std::pow(2.0, 7 / 12.0)};
  int Foreign = 0, Voiced = 0;
  std::string Pitches;
  for (size_t Start = 0; Start + Window <= Take.size(); Start += Window) {
    double Sum = 0;
    for (size_t i = 0; i < Window; ++i) Sum += Take[Start + i] * Take[Start + i];
    Rms.push_back(std::sqrt(Sum / Window));
  }
  const double Loudest = *std::max_element(Rms.begin(), Rms.end());
  ASSERT_GT(Loudest, 0.001) << "the recording is silent";
  for (size_t w = 0; w < Rms.size(); ++w) {
    const size_t Start = w * Window;
    if (Rms[w] < 0.25 * Loudest) continue;
    const double Pitch = WindowPitch(&Take[Start], Window, Rate);
    if (Pitch == 0) continue;  // a window across two notes
    Pitches += std::to_string(static_cast<int>(Pitch)) + " ";
    bool Known = false;
    for (int n = 0; n < 3; ++n)
      if (std::fabs(Pitch / Expected[n] - 1) < 0.01) Heard[n] = Known = true;
    Foreign += !Known;
    ++Voiced;
  }
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(Heard[n]) << "no note at " << Expected[n] << " Hz; heard " << Pitches;
  // Windows where one note's release (and the reverb) overlaps the next note's start may
  // show a mixed pitch; everything else must be one of the melody's.
  EXPECT_LE(Foreign * 5, Voiced) << "windows at pitches the melody does not play: " << Pitches;

  // A dropout: a short dip to silence between two loud stretches (5 ms steps).
  const size_t Step = Rate / 200;
  std::vector<double> Fine;
  for (size_t Start = 0; Start + Step <= Take.size(); Start += Step) {
    double Peak = 0;
    for (size_t i = 0; i < Step; ++i) Peak = std::max(Peak, static_cast<double>(std::fabs(Take[Start + i])));
    Fine.push_back(Peak);
  }
  int Dropouts = 0;
  for (size_t i = 1; i + 1 < Fine.size(); ++i)
    if (Fine[i] < 0.1 * Fine[i - 1] && Fine[i] < 0.1 * Fine[i + 1] && Fine[i - 1] > 0.3 * Loudest) ++Dropouts;
  EXPECT_EQ(Dropouts, 0);
}

}  // namespace
