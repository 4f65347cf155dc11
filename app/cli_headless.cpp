#include "app/cli_headless.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/cli_vst_effects.h"
#include "app/config.h"
#include "banks/bank_model.h"
#include "effects/plate_reverb.h"
#include "engine/asio_output.h"
#include "engine/midi_ports.h"
#include "engine/preset_selection.h"
#include "engine/render.h"
#include "engine/wasapi_output.h"
#include "engine/wave_device_output.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "platform/midi_input_alsa.h"

const char* const HeadlessUsage =
    "       zorimvel --headless [--ini FILE] [--output alsa|jack|audelin] [--bank FILE]\n"
    "                           [--fx1 PLUGIN.so [--fx1-program N]] [--fx2 PLUGIN.so [--fx2-program N]]\n";

namespace {

constexpr const char* SystemBankFile = "/usr/share/sounds/sf2/default-GM.sf2";
constexpr const char* JackMidiPortName = "Zorimvel JACK In";

volatile std::sig_atomic_t StopRequested = 0;
void OnStopSignal(int) { StopRequested = 1; }

struct THeadlessOptions {
  std::string Ini;
  std::string Output;  // empty: as configured
  std::string Bank;    // empty: as configured
  TVstEffectOptions Vst;
};

int UsageError(const std::string& Why) {
  std::fprintf(stderr, "zorimvel: %s\nusage:\n%s", Why.c_str(), HeadlessUsage);
  return 2;
}

int ParseOptions(int argc, char** argv, THeadlessOptions& O) {
  std::string FxError;
  for (int i = 0; i < argc; ++i) {
    const std::string A = argv[i];
    const bool HasValue = i + 1 < argc;
    if (A == "--ini" && HasValue) {
      O.Ini = argv[++i];
    } else if (A == "--bank" && HasValue) {
      O.Bank = argv[++i];
    } else if (A == "--output" && HasValue) {
      O.Output = argv[++i];
      if (O.Output != "alsa" && O.Output != "jack" && O.Output != "audelin")
        return UsageError("--output takes alsa, jack or audelin");
    } else if (const TVstOptionParse Fx = ParseVstEffectOption(argc, argv, i, O.Vst, FxError);
               Fx != TVstOptionParse::NotMine) {
      if (Fx == TVstOptionParse::Invalid) return UsageError(FxError);
    } else {
      return UsageError("unknown or incomplete option \"" + A + "\"");
    }
  }
  if (!VstEffectOptionsComplete(O.Vst, FxError)) return UsageError(FxError);
  return 0;
}

bool LoadBank(const std::string& File) {
  std::unique_ptr<TSf2Riff> Bank;
  try {
    Bank = std::make_unique<TSf2Riff>(File);
  } catch (const EBankLoadError& E) {
    ShowError(E.what());
    return false;
  }
  if (Bank->FileType == BankFileFailed || !Bank->AllPresets || Bank->AllPresets->empty()) {
    ShowError("\"" + File + "\" is not a usable bank" + (Bank->LoadFailure.empty() ? "" : ": " + Bank->LoadFailure));
    return false;
  }
  for (const std::string& Warning : Bank->LoadWarnings)
    std::fprintf(stderr, "zorimvel: warning: \"%s\": %s\n", Bank->FileName.c_str(), Warning.c_str());
  std::lock_guard<std::mutex> Guard(Banks.Lock);
  Banks.DefaultBank = std::move(Bank);
  return true;
}

// Port i of the engine is device i; its mode comes from the [MIDIInPorts] entry with the
// device's name. When the file enables none, Zorimvel's own ports listen on all channels,
// so a first run plays without editing the file.
std::vector<std::string> ConfigureMidiPorts(const std::vector<TMidiInputPorts>& Configured) {
  std::vector<TMidiInputPorts> Ports;
  bool AnyEnabled = false;
  for (uint32_t i = 0; i < midiInGetNumDevs() && i < MaxMidiPorts; ++i) {
    TMidiInputPorts Port{MidiInDeviceName(i), 0};
    for (const TMidiInputPorts& C : Configured)
      if (C.Name == Port.Name) Port.Mode = C.Mode;
    AnyEnabled |= Port.Mode != 0;
    Ports.push_back(Port);
  }
  if (!AnyEnabled)
    for (TMidiInputPorts& Port : Ports)
      if (Port.Name == AlsaOwnPortName || Port.Name == JackMidiPortName) Port.Mode = -1;
  EngineSettings.MidiPorts = Ports;
  std::vector<std::string> Names;
  for (const TMidiInputPorts& Port : Ports)
    if (Port.Mode != 0) Names.push_back(Port.Name + (Port.Mode == -1 ? "" : " (channel " + std::to_string(Port.Mode) + ")"));
  return Names;
}

int FindEndpoint(const std::string& Name) {
  const auto& Api = WasapiEntryPoints();
  if (Name.empty() || Api.wasapi_GetEndpointName == nullptr) return 0;
  char Text[1024];
  for (uint32_t i = 0; i < 256; ++i) {
    if (Api.wasapi_GetEndpointName(i, Text) == 0) break;
    if (Name == Text) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

int RunHeadlessCommand(int argc, char** argv) {
  THeadlessOptions O;
  if (const int Code = ParseOptions(argc, argv, O); Code != 0) return Code;

  if (!O.Ini.empty()) {
    ConfigPath = std::filesystem::absolute(O.Ini).string();
    if (!EnsureConfigFile(ConfigPath, ConfigIsNew)) {
      ConfigFailed = true;
      ShowError(ConfigFailedMessage);
      return 1;
    }
  } else if (!LocateConfiguration(DefaultConfigFolders())) {
    return 1;
  }
  TIniFile Ini(ConfigPath);
  TConfigReadContext Context;
  Context.WaveOutDeviceCount = static_cast<int32_t>(waveOutGetNumDevs());
  const TZorimvelConfig Config = ReadConfig(Ini, Context);
  ApplyConfigToEngine(Config, EngineSettings);
  ApplyTracksToTable(Config.Tracks, TrackInfo);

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
    std::fprintf(stderr, "zorimvel: warning: the Default SoundFont \"%s\" is missing; playing \"%s\"\n",
                 Config.DefaultSoundFont.c_str(), BankFile.c_str());
  if (!LoadBank(BankFile)) return 1;

  const std::vector<std::string> PortNames = ConfigureMidiPorts(Config.MidiPorts);

  // The output: the command line's choice, else the configured one; one that cannot be
  // used falls back to the default output.
  std::string Choice = O.Output;
  if (Choice.empty()) Choice = Config.UseAsio ? "jack" : (Config.UseWasapi ? "audelin" : "alsa");
  TASIOHost Host;
  std::unique_ptr<TAudioOutput> Output;
  TAsioOutput* Jack = nullptr;
  TWaveDeviceOutput* Wave = nullptr;
  if (Choice == "jack") {
    const auto Drivers = Host.DriverList();
    int Index = -1;
    for (size_t i = 0; i < Drivers.size(); ++i)
      if (Drivers[i] == "JACK") Index = static_cast<int>(i);
    if (Index >= 0 && Host.SetDriverIndex(Index)) {
      auto J = std::make_unique<TAsioOutput>(Host, Index);
      Jack = J.get();
      Output = std::move(J);
    } else {
      LogLine("JACK chosen but no JACK server is running");
      ShowInformation("No JACK server is running: playing through the default output.");
    }
  } else if (Choice == "audelin") {
    std::unique_ptr<TWasapiOutput> W;
    if (LoadWasapiLibrary()) W = TWasapiOutput::TryOpen(static_cast<uint32_t>(FindEndpoint(Config.WasapiDevice)));
    if (W) {
      Output = std::move(W);
    } else {
      LogLine("Audelin missing or wasapi_open failed");
      ShowInformation("Audelin could not open its output: playing through the default output.");
    }
  }
  std::string OutputName = Output ? (Jack != nullptr ? "jack" : "audelin") : "alsa";
  std::string DeviceName;
  if (!Output) {
    const auto Device = static_cast<uint32_t>(std::max(0, Config.AudioOutputPort));
    DeviceName = WaveOutDeviceName(Device);
    auto W = std::make_unique<TWaveDeviceOutput>(Device, EngineSettings.NumWaveBuffers);
    Wave = W.get();
    Output = std::move(W);
  }

  TMVerb Reverb;
  Reverb.SelectProgram(Config.ReverbPreset);
  TEngineLinks Links;
  Links.Reverb = &Reverb;
  // The plug-ins outlive the engine: its stop lets their tails run out.
  TCliVstEffects Effects(O.Vst);

  StopRequested = 0;
  struct sigaction Action {};
  Action.sa_handler = &OnStopSignal;
  sigemptyset(&Action.sa_mask);
  sigaction(SIGINT, &Action, nullptr);
  sigaction(SIGTERM, &Action, nullptr);

  TRender* Engine = TRender::Create(std::move(Output), Links, false);
  if (Engine == nullptr || !EngineReady.load()) {
    if (Engine != nullptr) {
      Engine->WaitFor();
      delete Engine;
    }
    return 1;
  }
  std::string Ports;
  for (const std::string& Name : PortNames) {
    const int Index = MidiInFindDevice(Name.substr(0, Name.find(" (channel ")));
    const bool Open = Index >= 0 && Index < MaxMidiPorts && MidiIns[static_cast<size_t>(Index)] != nullptr;
    Ports += (Ports.empty() ? "" : ", ") + Name + (Open ? "" : " [not open]");
  }
  if (Ports.empty()) Ports = "none";
  std::printf("zorimvel: playing \"%s\" through %s%s at %u Hz, %u frames per block; MIDI ports: %s\n",
              BankFile.c_str(), OutputName.c_str(), DeviceName.empty() ? "" : (" (" + DeviceName + ")").c_str(),
              Engine->Format().SampleRate, Engine->Format().BlockSize, Ports.c_str());
  std::fflush(stdout);

  while (StopRequested == 0 && !Engine->Terminated())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint64_t Dropped = Engine->DroppedEvents();
  const int32_t PeakVoices = Engine->PeakVoices();
  Engine->Terminate();
  Engine->WaitFor();
  const bool Stalled = Engine->Stalled();
  // The engine owns its output: read the output's statistics before the engine goes.
  uint64_t Blocks = 0;
  std::string Xruns;
  if (Jack != nullptr) {
    Blocks = Jack->Periods();
    Xruns = ", " + std::to_string(Jack->Xruns()) + " xruns";
  } else if (Wave != nullptr) {
    Blocks = Wave->Blocks();
    Xruns = ", " + std::to_string(Wave->Underruns()) + " underruns";
  } else {
    Blocks = TWasapiOutput::Blocks();
  }
  delete Engine;

  std::printf("zorimvel: stopped after %llu blocks, %d peak voices, %llu dropped events%s\n",
              static_cast<unsigned long long>(Blocks), PeakVoices, static_cast<unsigned long long>(Dropped),
              Xruns.c_str());
  std::fflush(stdout);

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
  if (!WriteExitSettings(ConfigPath, Exit)) ShowError(ConfigWriteFailedMessage);
  return Stalled ? 1 : 0;
}
