// The headless synthesizer on a real JACK server:
// - a JACK MIDI client (jack_midiseq) plays a three-note loop into Zorimvel's JACK MIDI
//   port, jack_rec records Zorimvel's output, and the recording must hold the three
//   pitches without dropouts;
// - timing: a probe of the test's own sends notes at known frames and finds the first
//   frame of Zorimvel's output that is not silent, in the server's frame time: every note
//   sounds at the same distance from the frame it was sent at, idle and beside a CPU hog;
//   a program change and a note in the same period play the new program; two instances
//   with different names both play;
// - a private JACK server stopped and started again while Zorimvel runs.
// The bank is built here: one looped sine of 100 frames per period (441 Hz at key 60) over
// every key, so the pitches are known exactly. Skips when no JACK server answers or the
// JACK tools are missing; every process it starts is stopped within a bounded time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>

#include "platform/jack_host.h"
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

// The sine bank: preset 0:0 over every key, released over ReleaseTc timecents; with
// Program1, preset 0:0 plays only keys 0..10 and 0:1 plays every key.
std::string WriteSineBank(const TTempDir& Dir, int16_t ReleaseTc, bool Program1 = false) {
  TSf2Writer Bank;
  TSf2Sample Sine;
  Sine.Name = "Sine";
  for (int i = 0; i < 4400; ++i) Sine.Frames.push_back(static_cast<int16_t>(12000 * std::sin(2 * M_PI * i / 100.0)));
  Sine.LoopStart = 0;
  Sine.LoopEnd = 4400;
  Bank.AddSample(Sine);
  auto Zone = [&](uint8_t High) {
    TSf2Zone Z;
    Z.Gens.push_back({TGenerator::KeyRange, Sf2Range(0, High)});
    Z.Gens.push_back({TGenerator::ReleaseVolEnv, Sf2Amount(ReleaseTc)});
    Z.Gens.push_back({TGenerator::SampleModes, 1});  // looped
    Z.Gens.push_back({TGenerator::SampleID, 0});
    return Z;
  };
  Bank.AddInstrument({"Sine", {Zone(127)}});
  Bank.AddInstrument({"Low sine", {Zone(10)}});
  TSf2Zone Layer, LowLayer;
  Layer.Gens.push_back({TGenerator::Instrument, 0});
  LowLayer.Gens.push_back({TGenerator::Instrument, 1});
  Bank.AddPreset({"Sine", 0, 0, {Program1 ? LowLayer : Layer}});
  if (Program1) Bank.AddPreset({"Sine 1", 1, 0, {Layer}});
  Bank.AddPreset({"Sine kit", 0, 128, {Layer}});
  const std::string File = Dir.File("sine.sf2");
  Bank.WriteFile(File);
  return File;
}

// The shared JACK server of scripts/test: found by jack_lsp, then by our own probe.
#define RequireJackServer()                                                              \
  do {                                                                                  \
    REQUIRE_TEST_RESOURCE(JackServerAnswers(), "a JACK server (jack_lsp)");              \
    ASSERT_TRUE(JackServerRunning()) << "jack_lsp reaches the server, our own probe does not"; \
  } while (0)

TEST(HeadlessJack, MelodyFromAJackMidiClientIsPlayedAtItsPitchesWithoutDropouts) {
  RequireJackServer();
  for (const char* Tool : {"jack_midiseq", "jack_rec", "jack_connect"})
    REQUIRE_TEST_RESOURCE(HaveTool(Tool), std::string("the JACK example client ") + Tool);

  TTempDir Dir;
  const std::string BankFile = WriteSineBank(Dir, -2400);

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

// The test's own JACK clients: "sender" writes MIDI messages at chosen frames of the next
// period; "listener" finds the first frame of its inputs that is not silent. Two clients,
// so that the graph runs sender, then Zorimvel, then listener within one period (one
// client both sending and listening would close a loop, which JACK breaks by a period).
class TJackProbe {
public:
  // Server: the JACK server's name, empty for the default one.
  explicit TJackProbe(const std::string& Server = "", int Inputs = 1) {
    const std::string Tag = std::to_string(getpid());
    jack_status_t Status{};
    const auto Options = static_cast<jack_options_t>(JackNoStartServer | (Server.empty() ? 0 : JackServerName));
    FSender = jack_client_open(("zprobe_send_" + Tag).c_str(), Options, &Status, Server.c_str());
    FListener = jack_client_open(("zprobe_listen_" + Tag).c_str(), Options, &Status, Server.c_str());
    if (FSender == nullptr || FListener == nullptr) return;
    FMidiOut = jack_port_register(FSender, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    for (int i = 0; i < Inputs && i < 2; ++i)
      FIn[i] = jack_port_register(FListener, ("in_" + std::to_string(i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                  JackPortIsInput, 0);
    FInputs = Inputs;
    jack_set_process_callback(FSender, &TJackProbe::Send, this);
    jack_set_process_callback(FListener, &TJackProbe::Listen, this);
    jack_set_xrun_callback(FListener, &TJackProbe::Xrun, this);
    FReady = jack_activate(FSender) == 0 && jack_activate(FListener) == 0;
  }
  ~TJackProbe() {
    for (jack_client_t* C : {FSender, FListener})
      if (C != nullptr) {
        jack_deactivate(C);
        jack_client_close(C);
      }
  }
  bool Ready() const { return FReady; }
  // Periods the server reported late so far (its xruns): a period that did not run in
  // time delays every client's output, whatever the client does.
  uint64_t Xruns() const { return FXruns.load(); }

  // Connects the sender to Client's MIDI input and Client's first output to input Input.
  bool Connect(const std::string& Client, int Input = 0) {
    return jack_connect(FSender, jack_port_name(FMidiOut), (Client + ":midi_in").c_str()) == 0 &&
           jack_connect(FListener, (Client + ":out_1").c_str(), jack_port_name(FIn[Input])) == 0;
  }

  // Sends the messages at Frame of the next period and returns the server frame time of
  // that frame (0 when the sender did not run within a second).
  uint64_t SendAt(uint32_t Frame, std::vector<std::array<uint8_t, 3>> Messages) {
    for (int i = 0; i < 1000 && FPending.load() != 0; ++i) std::this_thread::sleep_for(1ms);
    FFrame = Frame;
    FMessages = std::move(Messages);
    FSent.store(0);
    FPending.store(1);
    for (int i = 0; i < 1000 && FPending.load() != 0; ++i) std::this_thread::sleep_for(1ms);
    return FSent.load();
  }

  // The first frame (server frame time) after From at which input Input was not silent,
  // waiting up to a second; 0 when nothing was heard.
  uint64_t FirstSoundAfter(uint64_t From, int Input = 0) {
    for (int i = 0; i < 1000; ++i) {
      const uint64_t Heard = FHeard[Input].load();
      if (Heard >= From && Heard != NotHeard) return Heard;
      std::this_thread::sleep_for(1ms);
    }
    return 0;
  }
  // Forgets what was heard: the next loud frame counts.
  void Rearm() {
    for (auto& H : FHeard) H.store(NotHeard);
  }
  // Waits until every input has been silent for 50 ms (at most 5 s).
  bool WaitSilence() {
    for (int i = 0; i < 100; ++i) {
      FLoud.store(0);
      std::this_thread::sleep_for(50ms);
      if (FLoud.load() == 0) return true;
    }
    return false;
  }

private:
  static constexpr uint64_t NotHeard = ~0ull;

  static int Send(jack_nframes_t Frames, void* Arg) noexcept {
    auto* Self = static_cast<TJackProbe*>(Arg);
    void* Buffer = jack_port_get_buffer(Self->FMidiOut, Frames);
    jack_midi_clear_buffer(Buffer);
    if (Self->FPending.load() == 0) return 0;
    const uint32_t Frame = std::min<uint32_t>(Self->FFrame, Frames - 1);
    for (const auto& M : Self->FMessages) jack_midi_event_write(Buffer, Frame, M.data(), 3);
    Self->FSent.store(jack_last_frame_time(Self->FSender) + Frame);
    Self->FPending.store(0);
    return 0;
  }
  static int Xrun(void* Arg) noexcept {
    static_cast<TJackProbe*>(Arg)->FXruns.fetch_add(1);
    return 0;
  }
  static int Listen(jack_nframes_t Frames, void* Arg) noexcept {
    auto* Self = static_cast<TJackProbe*>(Arg);
    const uint64_t Start = jack_last_frame_time(Self->FListener);
    for (int i = 0; i < Self->FInputs; ++i) {
      const auto* In = static_cast<const float*>(jack_port_get_buffer(Self->FIn[i], Frames));
      for (jack_nframes_t f = 0; f < Frames; ++f) {
        if (In[f] == 0.0f) continue;
        Self->FLoud.fetch_add(1);
        if (Self->FHeard[i].load() == NotHeard) Self->FHeard[i].store(Start + f);
      }
    }
    return 0;
  }

  jack_client_t* FSender = nullptr;
  jack_client_t* FListener = nullptr;
  jack_port_t* FMidiOut = nullptr;
  jack_port_t* FIn[2] = {nullptr, nullptr};
  int FInputs = 1;
  bool FReady = false;
  std::atomic<int> FPending{0};
  uint32_t FFrame = 0;
  std::vector<std::array<uint8_t, 3>> FMessages;
  std::atomic<uint64_t> FSent{0};
  std::atomic<uint64_t> FHeard[2] = {NotHeard, NotHeard};
  std::atomic<uint64_t> FLoud{0};
  std::atomic<uint64_t> FXruns{0};
};

// A JACK server of the test's own (dummy driver, 128 frames at 44100 Hz) under a name no
// other test uses: stopping or loading the shared one would disturb the other tests.
class TPrivateJackServer {
public:
  TPrivateJackServer(const TTempDir& Dir, const std::string& Name, bool RealTime) : FName(Name), FDir(Dir), FRealTime(RealTime) {
    Start();
  }
  void Start() {
    FJack = std::make_unique<TChild>(
        std::vector<std::string>{"env", "JACK_NO_AUDIO_RESERVATION=1", "jackd", FRealTime ? "--realtime" : "--no-realtime",
                                 "-n", FName, "-d", "dummy", "-r", "44100", "-p", "128"},
        FDir.File("jackd-" + FName + ".txt"));
    for (int i = 0; i < 100 && !Running(); ++i) std::this_thread::sleep_for(50ms);
  }
  void Stop() { FJack->Stop(SIGTERM, 5000ms); }
  bool Running() const {
    return std::system(("JACK_DEFAULT_SERVER=" + FName + " jack_lsp >/dev/null 2>&1").c_str()) == 0;
  }
  const std::string& Name() const { return FName; }
  std::string Log() const { return ReadAll(FDir.File("jackd-" + FName + ".txt")); }

private:
  std::string FName;
  const TTempDir& FDir;
  bool FRealTime;
  std::unique_ptr<TChild> FJack;
};

// Zorimvel on the JACK server under Name, started in Dir with the bank; waits for its start
// line. Env is prepended to the command (for another server).
std::unique_ptr<TChild> StartSynth(const TTempDir& Dir, const std::string& Name, const std::string& Bank,
                                   const std::string& Log, const std::vector<std::string>& Env = {}) {
  std::vector<std::string> Args = {"env"};
  Args.insert(Args.end(), Env.begin(), Env.end());
  Args.push_back(std::string(ZORIMVEL_BINARY_DIR) + "/zorimvel");
  Args.insert(Args.end(), {"--headless", "--output", "jack", "--reverb", "off", "--name", Name, "--ini",
                           Dir.File(Name + ".ini"), "--bank", Bank});
  auto Child = std::make_unique<TChild>(Args, Log);
  for (int i = 0; i < 500; ++i) {
    if (ReadAll(Log).find("zorimvel: playing") != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  return Child;
}

// One note at each frame: how far from the frame it was sent at it was first heard (-1:
// not heard), and whether the server reported an xrun meanwhile.
struct TNoteTiming {
  int64_t Distance = -1;
  bool Xrun = false;
};
std::vector<TNoteTiming> NoteDistances(TJackProbe& Probe, int Notes) {
  std::vector<TNoteTiming> Distances;
  for (int n = 0; n < Notes; ++n) {
    const uint32_t Frame = static_cast<uint32_t>(n * 37 % 128);
    Probe.Rearm();
    const uint64_t XrunsBefore = Probe.Xruns();
    const uint64_t Sent = Probe.SendAt(Frame, {{0x90, 60, 100}});
    const uint64_t Heard = Probe.FirstSoundAfter(Sent);
    Probe.SendAt(0, {{0x80, 60, 0}});
    const bool Silent = Probe.WaitSilence();
    // The server tells of an xrun from its own thread, some time after the period: what
    // it reported up to the silence after the note counts for the note.
    Distances.push_back({Sent == 0 || Heard == 0 ? -1 : static_cast<int64_t>(Heard - Sent), Probe.Xruns() != XrunsBefore});
    if (!Silent) break;
  }
  return Distances;
}

// Busy processes, one per processor, at the ordinary priority; killed with the object.
class TCpuHog {
public:
  TCpuHog() {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
      FHogs.push_back(std::make_unique<TChild>(std::vector<std::string>{"sh", "-c", "while :; do :; done"}, "/dev/null"));
  }

private:
  std::vector<std::unique_ptr<TChild>> FHogs;
};

// On a real-time server (as a musician runs JACK) with Zorimvel's workers at real-time
// priority too, a CPU hog at the ordinary priority must not move a single note.
TEST(HeadlessJack, EveryNoteSoundsAtTheFrameItWasSentAtIdleAndUnderLoad) {
  REQUIRE_TEST_RESOURCE(HaveTool("jackd") && HaveTool("jack_lsp"), "jackd and jack_lsp (jackd2)");
  TTempDir Dir;
  TPrivateJackServer Server(Dir, "zorimvel-timing-" + std::to_string(getpid()), true);
  ASSERT_TRUE(Server.Running()) << "a real-time JACK server did not start (needs the permission):\n" << Server.Log();
  const std::string Name = "ztiming" + std::to_string(getpid());
  const std::string Log = Dir.File("zorimvel.txt");
  std::ofstream(Dir.File(Name + ".ini")) << "[Options]\nThread priority level=0\n";
  auto Synth = StartSynth(Dir, Name, WriteSineBank(Dir, -6000), Log, {"JACK_DEFAULT_SERVER=" + Server.Name()});
  ASSERT_NE(ReadAll(Log).find("zorimvel: playing"), std::string::npos) << ReadAll(Log);
  TJackProbe Probe(Server.Name());
  ASSERT_TRUE(Probe.Ready());
  ASSERT_TRUE(Probe.Connect(Name)) << ReadAll(Log);
  ASSERT_TRUE(Probe.WaitSilence());

  const std::vector<TNoteTiming> Idle = NoteDistances(Probe, 100);
  std::vector<TNoteTiming> Loaded;
  {
    TCpuHog Hog;
    Loaded = NoteDistances(Probe, 100);
  }
  ASSERT_EQ(Idle.size(), 100u);
  ASSERT_EQ(Loaded.size(), 100u);
  // The sine starts at phase 0, so its first sample is silent: the first sound comes a
  // frame after the note's frame, and always at the same distance. A period the server
  // itself ran late (an xrun it reported, on a machine that other work keeps busy) moves
  // every client's output; such notes are left out, and they must stay rare.
  const int64_t Distance = 1;
  int Counted = 0;
  const std::vector<TNoteTiming>* const Runs[] = {&Idle, &Loaded};
  for (const std::vector<TNoteTiming>* Run : Runs) {
    for (size_t n = 0; n < Run->size(); ++n) {
      const TNoteTiming& T = (*Run)[n];
      if (T.Xrun && T.Distance != Distance) continue;
      ++Counted;
      EXPECT_EQ(T.Distance, Distance) << (Run == &Idle ? "idle" : "beside a CPU hog") << ", note " << n << " at frame "
                                      << n * 37 % 128;
    }
  }
  EXPECT_GE(Counted, 180) << "the server reported xruns during " << 200 - Counted << " of 200 notes";
  EXPECT_EQ(Synth->Stop(SIGTERM, 10000ms), 0) << ReadAll(Log);
  EXPECT_NE(ReadAll(Log).find("late periods of Zorimvel; callback CPU time per period: median"), std::string::npos)
      << ReadAll(Log);
  Server.Stop();
}

// The program change has the synthesizer's sample loader select the new preset and read
// its data; the note waits for that off the process callback and then plays the new
// program, a period or a few later, counted as a note that waited.
TEST(HeadlessJack, AProgramChangeAndANoteInOnePeriodPlayTheNewProgram) {
  RequireJackServer();
  TTempDir Dir;
  const std::string Name = "zprogram" + std::to_string(getpid());
  const std::string Log = Dir.File("zorimvel.txt");
  auto Synth = StartSynth(Dir, Name, WriteSineBank(Dir, -6000, true), Log);
  ASSERT_NE(ReadAll(Log).find("zorimvel: playing"), std::string::npos) << ReadAll(Log);
  TJackProbe Probe;
  ASSERT_TRUE(Probe.Ready());
  ASSERT_TRUE(Probe.Connect(Name)) << ReadAll(Log);
  EXPECT_EQ(NoteDistances(Probe, 1).at(0).Distance, -1) << "program 0 has nothing on key 60";
  Probe.Rearm();
  const uint64_t Sent = Probe.SendAt(50, {{0xC0, 1, 0}, {0x90, 60, 100}});
  const uint64_t Heard = Probe.FirstSoundAfter(Sent);
  ASSERT_NE(Heard, 0u) << "the note of the new program is not heard";
  EXPECT_LT(Heard - Sent, 4410u) << "heard " << Heard - Sent << " frames after it was sent";
  EXPECT_EQ(Synth->Stop(SIGTERM, 10000ms), 0) << ReadAll(Log);
  EXPECT_NE(ReadAll(Log).find("waited for their data"), std::string::npos) << ReadAll(Log);
  EXPECT_NE(ReadAll(Log).find(", 0 dropped after waiting too long"), std::string::npos) << ReadAll(Log);
}

TEST(HeadlessJack, TwoInstancesWithDifferentNamesBothPlay) {
  RequireJackServer();
  TTempDir Dir;
  const std::string Bank = WriteSineBank(Dir, -6000);
  const std::string A = "zfirst" + std::to_string(getpid()), B = "zsecond" + std::to_string(getpid());
  auto First = StartSynth(Dir, A, Bank, Dir.File("a.txt"));
  auto Second = StartSynth(Dir, B, Bank, Dir.File("b.txt"));
  ASSERT_NE(ReadAll(Dir.File("a.txt")).find("zorimvel: playing"), std::string::npos) << ReadAll(Dir.File("a.txt"));
  ASSERT_NE(ReadAll(Dir.File("b.txt")).find("zorimvel: playing"), std::string::npos) << ReadAll(Dir.File("b.txt"));
  // A third one under a name in use is refused with the reason.
  auto Third = StartSynth(Dir, A, Bank, Dir.File("c.txt"));
  EXPECT_TRUE(Third->Wait(10000ms));
  EXPECT_NE(ReadAll(Dir.File("c.txt")).find("the JACK client name \"" + A + "\" is taken"), std::string::npos)
      << ReadAll(Dir.File("c.txt"));

  TJackProbe Probe("", 2);
  ASSERT_TRUE(Probe.Ready());
  ASSERT_TRUE(Probe.Connect(A, 0));
  ASSERT_TRUE(Probe.Connect(B, 1));
  ASSERT_TRUE(Probe.WaitSilence());
  Probe.Rearm();
  const uint64_t Sent = Probe.SendAt(10, {{0x90, 60, 100}});
  EXPECT_NE(Probe.FirstSoundAfter(Sent, 0), 0u) << "the first instance is silent";
  EXPECT_NE(Probe.FirstSoundAfter(Sent, 1), 0u) << "the second instance is silent";
  EXPECT_EQ(First->Stop(SIGTERM, 10000ms), 0);
  EXPECT_EQ(Second->Stop(SIGTERM, 10000ms), 0);
}

TEST(HeadlessJack, AJackServerThatStopsAndComesBackIsReportedAndPlayedAgain) {
  REQUIRE_TEST_RESOURCE(HaveTool("jackd") && HaveTool("jack_lsp"), "jackd and jack_lsp (jackd2)");
  TTempDir Dir;
  TPrivateJackServer Server(Dir, "zorimvel-restart-" + std::to_string(getpid()), false);
  ASSERT_TRUE(Server.Running()) << Server.Log();
  const std::string Name = "zrestart" + std::to_string(getpid());
  const std::string Log = Dir.File("zorimvel.txt");
  auto Synth = StartSynth(Dir, Name, WriteSineBank(Dir, -6000), Log, {"JACK_DEFAULT_SERVER=" + Server.Name()});
  ASSERT_NE(ReadAll(Log).find("zorimvel: playing"), std::string::npos) << ReadAll(Log);

  Server.Stop();
  bool Told = false;
  for (int i = 0; i < 250 && !Told; ++i) {
    std::this_thread::sleep_for(20ms);
    Told = ReadAll(Log).find("the JACK server shut down") != std::string::npos;
  }
  ASSERT_TRUE(Told) << ReadAll(Log);

  Server.Start();
  bool Back = false;
  for (int i = 0; i < 500 && !Back; ++i) {
    std::this_thread::sleep_for(20ms);
    const std::string Out = ReadAll(Log);
    Back = Out.find("the JACK server is back") != std::string::npos &&
           Out.rfind("zorimvel: playing") > Out.find("the JACK server shut down");
  }
  ASSERT_TRUE(Back) << ReadAll(Log);
  TJackProbe Probe(Server.Name());
  ASSERT_TRUE(Probe.Ready());
  ASSERT_TRUE(Probe.Connect(Name)) << ReadAll(Log);
  ASSERT_TRUE(Probe.WaitSilence());
  Probe.Rearm();
  const uint64_t Sent = Probe.SendAt(0, {{0x90, 60, 100}});
  EXPECT_NE(Probe.FirstSoundAfter(Sent), 0u) << "nothing heard after the server came back";
  EXPECT_EQ(Synth->Stop(SIGTERM, 10000ms), 0) << ReadAll(Log);
  Server.Stop();
}

}  // namespace
