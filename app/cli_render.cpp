#include "app/cli_render.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_banks.h"
#include "app/cli_vst_effects.h"
#include "app/engine_start.h"
#include "app/midi_file.h"
#include "app/preset_override_file.h"
#include "app/wav_writer.h"
#include "banks/bank_model.h"
#include "effects/plate_reverb.h"
#include "effects/vst/vst_slots.h"
#include "engine/file_output.h"
#include "engine/midi_input.h"
#include "engine/preset_selection.h"
#include "engine/render.h"
#include "platform/message_sink.h"

const char* const RenderUsage =
    "       zorimvel render [--bank FILE] [--ini FILE] [--out OUT.wav | -o OUT.wav] [--threads N]\n"
    "                       [--polyphony N] [--reverb 0..5|off] [--block FRAMES] [--json]\n"
    "                       [--fx1 PLUGIN.so [--fx1-program N]] [--fx2 PLUGIN.so [--fx2-program N]] IN.mid\n";

namespace {

constexpr uint32_t RenderRate = 44100;
constexpr const char* DefaultBankFile = "/usr/share/sounds/sf2/default-GM.sf2";
// After the last event, notes and the reverb tail ring on for at most this long.
constexpr double MaxTailSeconds = 5.0;
// Blocks end at event times but are at least this long (1.5 ms).
constexpr uint64_t MinBlockFrames = 64;
// The tail has died out once this much output stayed at or below one 16-bit step.
constexpr double SilentTailSeconds = 0.25;

struct TRenderOptions {
  std::string Bank = DefaultBankFile;
  std::string Ini;  // configuration file whose preset overrides play; none without it
  std::string Out;
  std::string In;
  int Threads = 0;  // 0 = one per processor core
  int Polyphony = 500;
  int Reverb = -1;  // -1 = off, else the preset 0..5
  int Block = 1024;
  bool Json = false;
  TVstEffectOptions Vst;  // the two VST effects, "Chorus VST" then "Reverb VST"
};

bool ParseInt(const char* Text, int Low, int High, int& Value) {
  char* End = nullptr;
  const long V = std::strtol(Text, &End, 10);
  if (End == Text || *End != '\0' || V < Low || V > High) return false;
  Value = static_cast<int>(V);
  return true;
}

int UsageError(const std::string& Why) {
  std::fprintf(stderr, "zorimvel: %s\nusage:\n%s", Why.c_str(), RenderUsage);
  return 2;
}

// Returns 0 when the options are complete, else the exit code of the usage error.
int ParseOptions(int argc, char** argv, TRenderOptions& O) {
  std::string FxError;
  for (int i = 0; i < argc; ++i) {
    const std::string A = argv[i];
    const bool HasValue = i + 1 < argc;
    auto Value = [&]() { return argv[++i]; };
    if (A == "--json") {
      O.Json = true;
    } else if ((A == "--bank") && HasValue) {
      O.Bank = Value();
    } else if (A == "--ini" && HasValue) {
      O.Ini = Value();
    } else if ((A == "--out" || A == "-o") && HasValue) {
      O.Out = Value();
    } else if (A == "--threads" && HasValue) {
      if (!ParseInt(Value(), 1, MaxWorkerThreads, O.Threads)) return UsageError("--threads takes 1..16");
    } else if (A == "--polyphony" && HasValue) {
      if (!ParseInt(Value(), 1, 500, O.Polyphony)) return UsageError("--polyphony takes 1..500");
    } else if (A == "--reverb" && HasValue) {
      const std::string V = Value();
      if (V == "off") {
        O.Reverb = -1;
      } else if (!ParseInt(V.c_str(), 0, 5, O.Reverb)) {
        return UsageError("--reverb takes 0..5 or off");
      }
    } else if (A == "--block" && HasValue) {
      if (!ParseInt(Value(), 1, MaxBlockSize, O.Block)) return UsageError("--block takes 1..4096 frames");
    } else if (const TVstOptionParse Fx = ParseVstEffectOption(argc, argv, i, O.Vst, FxError);
               Fx != TVstOptionParse::NotMine) {
      if (Fx == TVstOptionParse::Invalid) return UsageError(FxError);
    } else if (!A.empty() && A[0] == '-') {
      return UsageError("unknown or incomplete option \"" + A + "\"");
    } else if (O.In.empty()) {
      O.In = A;
    } else {
      return UsageError("only one MIDI file, please");
    }
  }
  if (O.In.empty()) return UsageError("which MIDI file?");
  if (!VstEffectOptionsComplete(O.Vst, FxError)) return UsageError(FxError);
  if (O.Out.empty()) O.Out = std::filesystem::path(O.In).replace_extension(".wav").string();
  return 0;
}

// Refuses an output that is one of the inputs: writing it would destroy the song, the
// bank or the plug-in (and the render would read what it is overwriting). Files are
// compared by device and inode, so links and other spellings of a path count too.
// Returns 0, or the exit code of the usage error.
int RefuseOutputOverInput(const TRenderOptions& O) {
  struct stat Out {};
  if (stat(O.Out.c_str(), &Out) != 0) return 0;  // a new file cannot be an input
  const struct {
    const std::string& File;
    const char* What;
  } Inputs[] = {{O.In, "the MIDI file"}, {O.Bank, "the bank"}, {O.Ini, "the configuration file"},
                {O.Vst.Fx1, "the --fx1 plug-in"},
                {O.Vst.Fx2, "the --fx2 plug-in"}};
  for (const auto& Input : Inputs) {
    struct stat In {};
    if (Input.File.empty() || stat(Input.File.c_str(), &In) != 0) continue;
    if (In.st_dev == Out.st_dev && In.st_ino == Out.st_ino) {
      std::fprintf(stderr, "zorimvel: the output \"%s\" is %s \"%s\"; it would be overwritten\n", O.Out.c_str(),
                   Input.What, Input.File.c_str());
      return 2;
    }
  }
  return 0;
}

// "1 h 02 min 03.5 s" style, for the length messages.
std::string Duration(double Seconds) {
  char Text[64];
  if (Seconds >= 3600) {
    std::snprintf(Text, sizeof Text, "%.0f h %02d min %02d s", std::floor(Seconds / 3600),
                  static_cast<int>(std::fmod(Seconds, 3600) / 60), static_cast<int>(std::fmod(Seconds, 60)));
  } else if (Seconds >= 60) {
    std::snprintf(Text, sizeof Text, "%d min %02d s", static_cast<int>(Seconds / 60),
                  static_cast<int>(std::fmod(Seconds, 60)));
  } else {
    std::snprintf(Text, sizeof Text, "%.1f s", Seconds);
  }
  return Text;
}

// Set by SIGINT and SIGTERM during a render: the render stops after its block, and the
// unfinished output is removed.
std::atomic<int> StopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int Signal) { StopSignal.store(Signal); }

class TStopSignals {
public:
  TStopSignals() {
    struct sigaction Action {};
    Action.sa_handler = OnStopSignal;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGINT, &Action, &FOldInt);
    sigaction(SIGTERM, &Action, &FOldTerm);
  }
  ~TStopSignals() {
    sigaction(SIGINT, &FOldInt, nullptr);
    sigaction(SIGTERM, &FOldTerm, nullptr);
  }

private:
  struct sigaction FOldInt {};
  struct sigaction FOldTerm {};
};

class TProgressBar {
public:
  explicit TProgressBar(double TotalSeconds)
      : FTotal(std::max(TotalSeconds, 0.001)), FShown(isatty(STDERR_FILENO) != 0) {}
  void Update(double Seconds) {
    if (!FShown) return;
    const int Percent = static_cast<int>(std::min(100.0, 100.0 * Seconds / FTotal));
    if (Percent == FLast) return;
    FLast = Percent;
    char Bar[41];
    const int Filled = Percent * 40 / 100;
    for (int i = 0; i < 40; ++i) Bar[i] = i < Filled ? '#' : '.';
    Bar[40] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%", Bar, Percent);
    std::fflush(stderr);
  }
  void Finish() {
    if (FShown && FLast >= 0) std::fputs("\n", stderr);
  }

private:
  double FTotal;
  bool FShown;
  int FLast = -1;
};

// Renders frames in blocks of at most Block frames into the WAV file.
class TRenderDriver {
public:
  TRenderDriver(TRender& Engine, TFileOutput& Output, TWavWriter& Wav, int Block)
      : FEngine(Engine), FOutput(Output), FWav(Wav), FBlock(static_cast<uint32_t>(Block)) {}

  // Renders up to frame Until; false when the engine stopped rendering.
  bool RenderTo(uint64_t Until) {
    while (Frames < Until) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(FBlock, Until - Frames));
      if (!RenderBlock(n)) return false;
    }
    return true;
  }
  // One block; notes its loudest sample.
  bool RenderBlock(uint32_t n) {
    const TShortStereoSample* F = FOutput.RenderBlock(FEngine, n);
    if (F == nullptr) return false;
    FScratch.resize(2 * static_cast<size_t>(n));
    LastBlockPeak = 0;
    for (uint32_t i = 0; i < n; ++i) {
      FScratch[2 * i] = F[i].Le;
      FScratch[2 * i + 1] = F[i].Ri;
      LastBlockPeak = std::max({LastBlockPeak, std::abs(int{F[i].Le}), std::abs(int{F[i].Ri})});
    }
    Peak = std::max(Peak, LastBlockPeak);
    FWav.Write(FScratch.data(), n);
    Frames += n;
    return true;
  }

  uint64_t Frames = 0;
  int Peak = 0;
  int LastBlockPeak = 0;

private:
  TRender& FEngine;
  TFileOutput& FOutput;
  TWavWriter& FWav;
  uint32_t FBlock;
  std::vector<int16_t> FScratch;
};

std::string JsonString(const std::string& Text) {
  std::string Out = "\"";
  for (const char C : Text) {
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += C;
    } else if (static_cast<unsigned char>(C) < 0x20) {
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\u%04x", C);
      Out += Escape;
    } else {
      Out += C;
    }
  }
  return Out + "\"";
}

void PrintSummary(const TRenderOptions& O, double AudioSeconds, double WallSeconds, int PeakVoices,
                  int Peak, uint64_t Dropped) {
  const double Factor = WallSeconds > 0 ? AudioSeconds / WallSeconds : 0;
  const bool Silent = Peak == 0;
  const double PeakDb = Silent ? 0 : 20.0 * std::log10(Peak / 32767.0);
  if (O.Json) {
    std::printf(
        "{\"audio_seconds\": %.3f, \"wall_seconds\": %.3f, \"realtime_factor\": %.2f, "
        "\"peak_voices\": %d, \"peak_dbfs\": %s, \"dropped_events\": %llu, \"output\": %s}\n",
        AudioSeconds, WallSeconds, Factor, PeakVoices, Silent ? "null" : std::to_string(PeakDb).c_str(),
        static_cast<unsigned long long>(Dropped), JsonString(O.Out).c_str());
    return;
  }
  std::printf("audio seconds    %.3f\n", AudioSeconds);
  std::printf("wall seconds     %.3f\n", WallSeconds);
  std::printf("real-time factor %.2f\n", Factor);
  std::printf("peak voices      %d\n", PeakVoices);
  if (Silent)
    std::printf("peak level       -inf dBFS (silence)\n");
  else
    std::printf("peak level       %.2f dBFS\n", PeakDb);
  std::printf("dropped events   %llu\n", static_cast<unsigned long long>(Dropped));
  std::printf("written          %s\n", O.Out.c_str());
}

}  // namespace

int RunRenderCommand(int argc, char** argv) {
  TRenderOptions O;
  if (const int Usage = ParseOptions(argc, argv, O); Usage != 0) return Usage;
  if (const int Usage = RefuseOutputOverInput(O); Usage != 0) return Usage;

  TMidiFile Song;
  try {
    Song = ReadMidiFile(O.In);
  } catch (const TMidiFileError& E) {
    ShowError(E.what());
    return 1;
  }
  // The length is known now: a song the WAV file cannot hold is refused before anything
  // is written, rather than after hours of rendering and gigabytes of output.
  const uint64_t MaxFrames = TWavWriter::MaxDataBytes / 4;
  if (!(Song.Duration * RenderRate < static_cast<double>(MaxFrames))) {
    ShowError("\"" + O.In + "\" lasts " + Duration(Song.Duration) + "; a WAV file holds at most " +
              Duration(static_cast<double>(MaxFrames) / RenderRate));
    return 1;
  }
  if (!LoadDefaultBank(O.Bank)) return 1;
  if (!O.Ini.empty()) {
    // A missing file would silently render without the overrides the user asked for.
    std::error_code Error;
    if (!std::filesystem::is_regular_file(O.Ini, Error)) {
      ShowError("no configuration file \"" + O.Ini + "\"");
      return 1;
    }
    for (const std::string& Line : InstallPresetOverrides(O.Ini)) WarnOnStderr(Line);
  }

  EngineSettings.UseMultiCores = true;
  EngineSettings.WorkerThreadsOverride = static_cast<uint16_t>(O.Threads);
  EngineSettings.WaitBySpinning = true;  // a file: nothing waits on the processors
  EngineSettings.MaxPolyphony = static_cast<uint16_t>(O.Polyphony);
  EngineSettings.ReverbOn = O.Reverb >= 0;
  EngineSettings.MidiPorts.clear();
  TMVerb Reverb;
  if (O.Reverb >= 0) Reverb.SelectProgram(O.Reverb);
  TEngineLinks Links;
  Links.Reverb = O.Reverb >= 0 ? &Reverb : nullptr;

  // From the first byte written on, Ctrl+C ends the render cleanly: the temporary file is
  // removed and the previous output stays.
  TStopSignals Signals;
  StopSignal.store(0);
  std::unique_ptr<TWavWriter> Wav;
  try {
    Wav = std::make_unique<TWavWriter>(O.Out, RenderRate);
  } catch (const TWavWriterError& E) {
    ShowError(E.what());
    return 1;
  }

  // The plug-ins outlive the engine: its stop lets their tails run out.
  TCliVstEffects Effects(O.Vst);
  // The engine runs the effect slots that hold a plug-in.
  if (EffectSlot(ChorusBus) != nullptr) Links.ChorusVst = &SlotEffect(ChorusBus);
  if (EffectSlot(ReverbBus) != nullptr) Links.ReverbVst = &SlotEffect(ReverbBus);
  auto OutputOwner = std::make_unique<TFileOutput>(RenderRate, static_cast<uint16_t>(O.Block));
  TFileOutput* Output = OutputOwner.get();
  TRender* Engine = TRender::Create(std::move(OutputOwner), Links, false);
  if (Engine == nullptr || !Engine->EngineReady.load()) {
    if (Engine != nullptr) {
      Engine->WaitFor();
      delete Engine;
    }
    return 1;
  }

  const auto WallStart = std::chrono::steady_clock::now();
  TProgressBar Progress(Song.Duration);
  TRenderDriver Driver(*Engine, *Output, *Wav, O.Block);
  bool Ok = true;
  std::string Failure;
  try {
    // Each event takes effect at the start of the block it falls in. Blocks end at event
    // times, but are never shorter than MinBlockFrames: a file that moves its controllers
    // every few frames would otherwise cost one whole block per event. Events closer
    // together than that take effect together, at most MinBlockFrames - 1 frames early.
    const uint64_t MinBlock = std::min<uint64_t>(MinBlockFrames, static_cast<uint64_t>(O.Block));
    size_t Next = 0;
    const size_t Count = Song.Events.size();
    const auto FrameOf = [](const TMidiFileEvent& E) {
      return static_cast<uint64_t>(std::llround(std::max(0.0, E.Time) * RenderRate));
    };
    // The queue is bounded (it also serves the real-time inputs); a render owns its
    // clock, so when the queue is full it is emptied into the engine between blocks
    // rather than dropping anything. The events still take effect in order at the
    // start of their block.
    const auto Feed = [&](const TMidiFileEvent& Event) {
      if (Engine->MidiEventQueue.Count() >= TEventQueue::Capacity) Engine->ApplyQueuedEvents();
      MidiInputCallback(AllChannelsPort, MIM_DATA, Event.Packed(),
                        static_cast<uint32_t>(std::llround(Event.Time * 1000.0)));
    };
    const auto Stopped = [&]() { return StopSignal.load() != 0; };
    while (Ok && Next < Count && !Stopped()) {
      while (Next < Count && FrameOf(Song.Events[Next]) <= Driver.Frames) Feed(Song.Events[Next++]);
      if (Next == Count) break;
      const uint64_t Gap = FrameOf(Song.Events[Next]) - Driver.Frames;
      const uint64_t Length = std::clamp<uint64_t>(Gap, MinBlock, static_cast<uint64_t>(O.Block));
      // Events inside this block go in before it.
      while (Next < Count && FrameOf(Song.Events[Next]) < Driver.Frames + Length) Feed(Song.Events[Next++]);
      Ok = Driver.RenderBlock(static_cast<uint32_t>(Length));
      Progress.Update(static_cast<double>(Driver.Frames) / RenderRate);
    }
    const uint64_t SongEnd = static_cast<uint64_t>(std::llround(Song.Duration * RenderRate));
    while (Ok && Driver.Frames < SongEnd && !Stopped()) {
      Ok = Driver.RenderTo(std::min(SongEnd, Driver.Frames + static_cast<uint64_t>(RenderRate)));
      Progress.Update(static_cast<double>(Driver.Frames) / RenderRate);
    }
    // The tail: until no voice sounds and the output has stayed silent for a while, and
    // never past what the file can hold.
    const uint64_t TailEnd = std::min(Driver.Frames + static_cast<uint64_t>(MaxTailSeconds * RenderRate), MaxFrames);
    uint64_t SilentFrames = 0;
    while (Ok && Driver.Frames < TailEnd && SilentFrames < SilentTailSeconds * RenderRate && !Stopped()) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(O.Block, TailEnd - Driver.Frames));
      Ok = Driver.RenderBlock(n);
      const bool Quiet = Engine->SoundingVoices() == 0 && Driver.LastBlockPeak <= 1;
      SilentFrames = Quiet ? SilentFrames + n : 0;
    }
    if (!Ok) Failure = "the engine stopped rendering (a worker did not answer in time)";
    if (Ok && Stopped()) {
      Ok = false;
      Failure = "render of \"" + O.In + "\" interrupted; \"" + O.Out + "\" was not written";
    }
  } catch (const TWavWriterError& E) {
    Ok = false;
    Failure = E.what();
  }
  Progress.Update(static_cast<double>(Driver.Frames) / RenderRate);
  Progress.Finish();
  const double WallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - WallStart).count();
  const int PeakVoices = Engine->PeakVoices();
  const uint64_t Dropped = Engine->DroppedEvents();
  Engine->Terminate();
  Engine->WaitFor();
  delete Engine;

  if (Ok) {
    try {
      Wav->Close();
    } catch (const TWavWriterError& E) {
      Ok = false;
      Failure = E.what();
    }
  }
  if (!Ok) {
    // The writer's temporary file goes now, before the message, and the target stays as
    // it was.
    Wav.reset();
    ShowError(Failure);
    return StopSignal.load() != 0 ? 128 + StopSignal.load() : 1;
  }
  PrintSummary(O, static_cast<double>(Driver.Frames) / RenderRate, WallSeconds, PeakVoices, Driver.Peak,
               Dropped);
  return 0;
}
