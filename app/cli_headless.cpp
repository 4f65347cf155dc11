/*
 * Plays a bank in real time from the command line until a signal stops it. Options are laid over
 * the configuration, then the bank, the output and the effects are set up once, and a loop runs
 * one engine per pass. A further pass happens only when a lost JACK server has come back, so the
 * statistics are gathered across engines. After the loop the totals are printed and the exit
 * settings written. The signal handler and the loop share nothing but StopRequested.
 */
#include "app/cli_headless.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/cli_banks.h"
#include "app/cli_vst_effects.h"
#include "app/config.h"
#include "app/engine_start.h"
#include "banks/bank_model.h"
#include "effects/plate_reverb.h"
#include "effects/vst/vst_slots.h"
#include "engine/jack_output.h"
#include "engine/midi_ports.h"
#include "engine/preset_selection.h"
#include "engine/render.h"
#include "engine/audelin_output.h"
#include "engine/alsa_output.h"
#include "engine/sample_loader.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "platform/midi_input_alsa.h"

const char* const HeadlessUsage =
    "       zorimvel --headless [--ini FILE] [--output alsa|jack|audelin] [--device ALSA-DEVICE]\n"
    "                           [--bank FILE] [--reverb 0..5|off] [--polyphony N] [--name NAME]\n"
    "                           [--fx1 PLUGIN.so [--fx1-program N]] [--fx2 PLUGIN.so [--fx2-program N]]\n";

namespace {

// A volatile sig_atomic_t is what a signal handler may portably write. The handler just sets it,
// and the loops in RunHeadlessCommand poll it.
volatile std::sig_atomic_t StopRequested = 0;
void OnStopSignal(int) { StopRequested = 1; }

// The numeric defaults lie outside what the options accept, so "not given" stays distinct from
// each valid choice: --reverb yields -1 to 5, and --polyphony at least 1.
struct THeadlessOptions {
  std::string Ini;
  std::string Output;  // empty: as configured
  std::string Device;  // ALSA device by name or index; empty: as configured
  std::string Bank;    // empty: as configured
  int Reverb = -2;     // -2 as configured, -1 off, 0..5 the preset
  int Polyphony = 0;   // 0 as configured
  std::string Name = "Zorimvel";
  TVstEffectOptions Vst;
};

int UsageError(const std::string& Why) {
  std::fprintf(stderr, "zorimvel: %s\nusage:\n%s", Why.c_str(), HeadlessUsage);
  return 2;
}

// Returns 0 to go on, or the exit code of the usage error. A repeated option overrides the earlier
// one.
int ParseOptions(int argc, char** argv, THeadlessOptions& O) {
  std::string FxError;
  for (int i = 0; i < argc; ++i) {
    const std::string A = argv[i];
    // An option that is the last word has no value and so skips its own branch; "--bank" at the
    // end is reported as unknown or incomplete.
    const bool HasValue = i + 1 < argc;
    if (A == "--ini" && HasValue) {
      O.Ini = argv[++i];
    } else if (A == "--bank" && HasValue) {
      O.Bank = argv[++i];
    } else if (A == "--output" && HasValue) {
      O.Output = argv[++i];
      if (O.Output != "alsa" && O.Output != "jack" && O.Output != "audelin")
        return UsageError("--output takes alsa, jack or audelin");
    } else if (A == "--device" && HasValue) {
      O.Device = argv[++i];
    } else if (A == "--reverb" && HasValue) {
      const std::string V = argv[++i];
      if (V == "off") O.Reverb = -1;
      else if (!ParseIntInRange(V, 0, 5, O.Reverb)) return UsageError("--reverb takes 0..5 or off");
    } else if (A == "--polyphony" && HasValue) {
      if (!ParseIntInRange(argv[++i], 1, 500, O.Polyphony)) return UsageError("--polyphony takes 1..500");
    } else if (A == "--name" && HasValue) {
      O.Name = argv[++i];
      // JACK client names are at most 63 bytes, and ':' separates client and port.
      if (O.Name.empty() || O.Name.size() > 40 || O.Name.find(':') != std::string::npos)
        return UsageError("--name takes 1..40 characters without ':'");
    } else if (const TVstOptionParse Fx = ParseVstEffectOption(argc, argv, i, O.Vst, FxError);
               Fx != TVstOptionParse::NotMine) {
      if (Fx == TVstOptionParse::Invalid) return UsageError(FxError);
    } else {
      return UsageError("unknown or incomplete option \"" + A + "\"");
    }
  }
  // Checked after the loop, because the plug-in options may come in any order.
  if (!VstEffectOptionsComplete(O.Vst, FxError)) return UsageError(FxError);
  return 0;
}

}  // namespace

int RunHeadlessCommand(int argc, char** argv) {
  THeadlessOptions O;
  if (const int Code = ParseOptions(argc, argv, O); Code != 0) return Code;
  SetJackClientName(O.Name);
  SetOwnMidiPortBaseName(O.Name);

  if (!O.Ini.empty()) {
    // The path is made absolute because ConfigPath is used again when the settings are written at
    // exit, and a relative one would depend on the working directory.
    ConfigPath = std::filesystem::absolute(O.Ini).string();
    if (!EnsureConfigFile(ConfigPath, ConfigIsNew)) {
      ConfigFailed = true;
      ShowError(std::string(ConfigFailedMessage) + " (" + ConfigPath + ")");
      return 1;
    }
  } else if (!LocateConfiguration(DefaultConfigFolders())) {
    return 1;
  }
  const TEngineStartConfig Start = ReadEngineStartConfig();
  const TZorimvelConfig& Config = Start.Config;
  // Command line values go into EngineSettings and not into Config, so they hold for this run and
  // do not reach the settings saved at exit.
  if (O.Polyphony > 0) EngineSettings.MaxPolyphony = static_cast<uint16_t>(O.Polyphony);
  // With --reverb 3 the reverb is on with preset 3. With "off" it is switched off while the
  // configured preset stays selected, and -2 leaves the setting alone.
  if (O.Reverb != -2) EngineSettings.ReverbOn = O.Reverb >= 0;
  const int ReverbPreset = O.Reverb >= 0 ? O.Reverb : Config.ReverbPreset;

  const std::string BankFile =
      !O.Bank.empty() ? O.Bank : ResolveDefaultSoundFont(Config.DefaultSoundFont, ProgramFolder(), SystemBankFile);
  if (BankFile.empty()) {
    ShowError("No bank found: neither \"" + Config.DefaultSoundFont + "\" nor " + SystemBankFile);
    return 1;
  }
  // A bank the user configured is missing: playing another one is fine, but not without a
  // word. (The built-in default name missing is the usual first run, not worth a line.)
  if (O.Bank.empty() && !Config.DefaultSoundFont.empty() && Config.DefaultSoundFont != DefaultSoundFontName &&
      BankFile != Config.DefaultSoundFont)
    WarnOnStderr("the Default SoundFont \"" + Config.DefaultSoundFont + "\" is missing; playing \"" + BankFile + "\"");
  if (!LoadDefaultBank(BankFile)) return 1;

  // Declared outside the loop, since the same host is watched for a lost server and used again to
  // reopen the output. It outlives each engine.
  TJackHost Host;
  TOutputChoice Out;
  if (!ChooseEngineOutput(TOutputRequest{O.Output, O.Device}, Start, Host, Out)) return 1;

  // A first run writes the whole file, with the output this run plays through, so the
  // file shows everything that can be set.
  if (ConfigIsNew) {
    // Works on a copy, as Config is still needed unchanged for the exit settings.
    TZorimvelConfig FirstRun = Config;
    FirstRun.UseJack = Out.Name == "jack";
    FirstRun.JackDriverIndex = FirstRun.UseJack ? 0 : -1;
    FirstRun.UseAudelin = Out.Name == "audelin";
    if (!WriteCompleteConfig(ConfigPath, FirstRun))
      WarnOnStderr("the configuration file " + ConfigPath + " could not be written");
  }

  // The engine gets only the address of this object through Links, so it has to live longer than
  // every engine the loop creates.
  TMVerb Reverb;
  Reverb.SelectProgram(ReverbPreset);
  TEngineLinks Links;
  Links.Reverb = &Reverb;
  // The plug-ins outlive the engine: its stop lets their tails run out.
  TCliVstEffects Effects(O.Vst);
  // The engine runs the effect slots that hold a plug-in.
  if (EffectSlot(ChorusBus) != nullptr) Links.ChorusVst = &SlotEffect(ChorusBus);
  if (EffectSlot(ReverbBus) != nullptr) Links.ReverbVst = &SlotEffect(ReverbBus);

  // Cleared before the handlers are installed; the other way round, a signal arriving in between
  // would be wiped out.
  StopRequested = 0;
  struct sigaction Action {};
  Action.sa_handler = &OnStopSignal;
  sigemptyset(&Action.sa_mask);
  sigaction(SIGINT, &Action, nullptr);
  sigaction(SIGTERM, &Action, nullptr);

  // These totals outlive the single engine: each pass adds its own figures before its engine is
  // deleted.
  uint64_t Blocks = 0, Xruns = 0, Late = 0, Dropped = 0;
  // Sample data read on the loader, and the notes that waited for it.
  uint64_t Loads = 0, LoadUs = 0, LongestLoadUs = 0, AtOnce = 0;
  TNoteWaitStats Waits;
  int32_t PeakVoices = 0;
  bool Stalled = false;
  TJackOutput::TCallbackLoad Load;
  bool First = true;
  for (;;) {
    // Done again on each pass, because the reconnect path refreshes the device list and the ports
    // have to be matched with it anew.
    const std::vector<std::string> PortNames = ConfigureMidiPorts(Config.MidiPorts);
    const std::string OutputName = Out.Name;
    const std::string DeviceName = Out.DeviceName;
    // Jack and Alsa are borrowed. The move below gives the output to the engine, so both pointers
    // are valid only until that engine is deleted.
    TJackOutput* Jack = Out.Jack;
    TAlsaOutput* Alsa = Out.Alsa;
    TRender* Engine = TRender::Create(std::move(Out.Output), Links, false);
    if (Engine == nullptr || !Engine->EngineReady.load()) {
      // An engine that was created but did not become ready must still be waited for before it is
      // deleted. This way out skips the statistics and the exit settings.
      if (Engine != nullptr) {
        Engine->WaitFor();
        delete Engine;
      }
      return 1;
    }
    std::string Ports;
    int OpenPorts = 0;
    for (const std::string& Name : PortNames) {
      // Port names may carry a channel suffix that the device lookup must not see: "Keys (channel
      // 3)" is looked up as "Keys". Without a suffix find returns npos and substr keeps the whole
      // name.
      const int Index = MidiInFindDevice(Name.substr(0, Name.find(" (channel ")));
      // The range test has to come before the array access; a null entry means that the device
      // exists but is not open.
      const bool Open = Index >= 0 && Index < MaxMidiPorts && MidiIns[static_cast<size_t>(Index)] != nullptr;
      OpenPorts += Open;
      Ports += (Ports.empty() ? "" : ", ") + Name + (Open ? "" : " [not open]");
    }
    if (Ports.empty()) Ports = "none";
    std::printf("zorimvel: playing \"%s\" through %s%s at %u Hz, %u frames per block; MIDI ports: %s; "
                "configuration %s\n",
                BankFile.c_str(), OutputName.c_str(), DeviceName.empty() ? "" : (" (" + DeviceName + ")").c_str(),
                Engine->Format().SampleRate, Engine->Format().BlockSize, Ports.c_str(), ConfigPath.c_str());
    // Into a pipe or a log file stdout is fully buffered, and this line would otherwise appear
    // only much later.
    std::fflush(stdout);
    if (OpenPorts == 0 && First)
      WarnOnStderr("no MIDI input port is open, so nothing will play. Start a JACK server for the JACK MIDI input, "
           "load the ALSA sequencer (modprobe snd-seq) for the ALSA one, or enable a device in [MIDIInPorts] of " +
           ConfigPath + " (zorimvel devices lists them)");
    First = false;

    bool Lost = false;
    // Ends on a stop signal, when the engine ends by itself, or when the JACK driver is lost. Only
    // the last sets Lost and leads to another pass. The short sleep means a signal is noticed
    // within about 20 ms.
    while (StopRequested == 0 && !Engine->Terminated()) {
      if (Jack != nullptr && Host.DriverLost()) {
        Lost = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Dropped += Engine->DroppedEvents();
    PeakVoices = std::max(PeakVoices, Engine->PeakVoices());
    // Terminate asks the engine to stop and WaitFor blocks until it has. The note statistics are
    // read after that, so they include what happened during the stop.
    Engine->Terminate();
    Engine->WaitFor();
    Stalled |= Engine->Stalled();
    const TNoteWaitStats RunWaits = Engine->NoteWaitStats();
    // Counts and times are summed while the longest wait is a maximum, which lets the summary
    // compute a mean over all passes.
    Waits.Waited += RunWaits.Waited;
    Waits.Dropped += RunWaits.Dropped;
    Waits.TotalUs += RunWaits.TotalUs;
    Waits.LongestUs = std::max(Waits.LongestUs, RunWaits.LongestUs);
    Loads += SampleLoader.PresetLoads();
    AtOnce += SampleLoader.PresetsSelectedAtOnce();
    LoadUs += SampleLoader.TotalLoadUs();
    LongestLoadUs = std::max(LongestLoadUs, SampleLoader.LongestLoadUs());
    // The engine owns its output: read the output's statistics before the engine goes.
    if (Jack != nullptr) {
      Blocks += Jack->Periods();
      Xruns += Jack->Xruns();
      Late += Jack->LatePeriods();
      // Replaced rather than added, as medians and percentiles of separate runs cannot be summed.
      // The summary therefore shows the load of the last JACK engine.
      Load = Jack->CallbackLoad();
    } else if (Alsa != nullptr) {
      Blocks += Alsa->Blocks();
      Xruns += Alsa->Underruns();
    } else {
      // Assigned, not added: only a JACK output can lead to a second pass, so this branch runs at
      // most once.
      Blocks = TAudelinOutput::Blocks();
    }
    delete Engine;
    if (!Lost) {
      Out.Name = OutputName;
      break;
    }

    // The server went away: say so, and play again as soon as one runs.
    std::fprintf(stderr, "zorimvel: the JACK server shut down; waiting for it to come back (Ctrl+C ends)\n");
    std::fflush(stderr);
    Host.SetDriverIndex(-1);
    bool Back = false;
    while (StopRequested == 0 && !Back) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      std::string Why;
      // The order matters: devices are refreshed and the output opened only once a server answers,
      // and && stops at the first step that fails. The reason in Why is dropped, since the next
      // try follows 250 ms later.
      Back = JackServerRunning() && MidiInRefreshDevices() && OpenJackOutput(Host, Out, Why);
    }
    // The user stopped the program while it was waiting. The old engine is already gone, so only
    // the summary and the settings remain. If a stop arrives just as the server returns, the next
    // pass starts an engine and ends it at once.
    if (!Back) {
      Out.Name = OutputName;
      break;
    }
    std::fprintf(stderr, "zorimvel: the JACK server is back\n");
    std::fflush(stderr);
  }

  std::string Stats;
  if (Out.Name == "jack") {
    char Text[256];
    std::snprintf(Text, sizeof Text,
                  ", %llu xruns, %llu late periods of Zorimvel; callback CPU time per period: median %.1f %%, "
                  "99.9th percentile %.1f %%, max %.1f %%",
                  static_cast<unsigned long long>(Xruns), static_cast<unsigned long long>(Late), 100 * Load.Median,
                  100 * Load.P999, 100 * Load.Max);
    Stats = Text;
  } else if (Out.Name == "alsa") {
    Stats = ", " + std::to_string(Xruns) + " underruns";
  }
  // Times are counted in microseconds and shown in milliseconds. Three loads taking 4500 us
  // together give a mean of 1.5 ms; the tests for zero below avoid dividing by an empty count.
  const auto Ms = [](uint64_t Us) { return static_cast<double>(Us) / 1000.0; };
  std::printf("zorimvel: sample data of %llu presets loaded (longest %.1f ms, mean %.1f ms), %llu program changes "
              "to a loaded preset at once; %llu notes waited "
              "for their data (longest %.1f ms, mean %.1f ms), %llu dropped after waiting too long\n",
              static_cast<unsigned long long>(Loads), Ms(LongestLoadUs), Loads > 0 ? Ms(LoadUs) / Loads : 0.0,
              static_cast<unsigned long long>(AtOnce),
              static_cast<unsigned long long>(Waits.Waited), Ms(Waits.LongestUs),
              Waits.Waited > 0 ? Ms(Waits.TotalUs) / Waits.Waited : 0.0, static_cast<unsigned long long>(Waits.Dropped));
  std::printf("zorimvel: stopped after %llu blocks, %d peak voices, %llu dropped events%s\n",
              static_cast<unsigned long long>(Blocks), PeakVoices, static_cast<unsigned long long>(Dropped),
              Stats.c_str());
  std::fflush(stdout);

  // These values come from Config as read at the start, so options such as --reverb do not change
  // the file. The tracks are the exception: they are taken from the TrackInfo table as it stands
  // now.
  TExitSettings Exit;
  Exit.FormLeft = Config.FormLeft;
  Exit.FormTop = Config.FormTop;
  Exit.ReverbOn = Config.ReverbOn;
  Exit.ReverbPreset = Config.ReverbPreset;
  Exit.LVolLevel = Config.LVolLevel;
  Exit.RVolLevel = Config.RVolLevel;
  Exit.NumBuffers = Config.NumBuffers;
  Exit.Tracks = TracksFromTable(TrackInfo);
  Exit.ReverbVst = Config.ReverbVst;
  Exit.ChorusVst = Config.ChorusVst;
  Exit.Language = Config.Language;
  Exit.SyncLR = Config.SyncLR;
  // A failed write is reported but leaves the exit code alone; at this point only a stalled engine
  // makes it 1.
  if (!WriteExitSettings(ConfigPath, Exit)) ShowError(std::string(ConfigWriteFailedMessage) + " (" + ConfigPath + ")");
  return Stalled ? 1 : 0;
}
