/*
 * Reads the configuration into the engine's global state and opens the audio output the engine
 * will play through. ReadEngineStartConfig comes first, because ChooseEngineOutput needs its
 * result and also reads EngineSettings, which it fills. The openers for JACK and Audelin write to
 * the TOutputChoice only once they succeed, so an empty Out.Output means that nothing is open yet
 * and the ALSA step takes over. Reasons for failure travel back as text, and the caller decides
 * whether they become a warning followed by the next output or an error that ends the attempt.
 */
#include "app/engine_start.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/cli_banks.h"
#include "app/preset_override_file.h"
#include "banks/bank_model.h"
#include "engine/jack_output.h"
#include "engine/midi_ports.h"
#include "engine/preset_selection.h"
#include "engine/audelin_output.h"
#include "engine/alsa_output.h"
#include "platform/jack_host.h"
#include "platform/audelin_binding.h"
#include "platform/message_sink.h"
#include "platform/midi_input.h"
#include "platform/midi_input_alsa.h"

namespace {

// An empty name, a missing entry point and a name that matches nothing all give 0, the same value
// as a match on the first endpoint, so the caller cannot tell them apart.
int FindEndpoint(const std::string& Name) {
  const auto& Api = AudelinEntryPoints();
  if (Name.empty() || Api.wasapi_GetEndpointName == nullptr) return 0;
  char Text[1024];
  for (uint32_t i = 0; i < 256; ++i) {
    // A zero return ends the list; the loop bound stops the search after 256 endpoints even if
    // that never comes.
    if (Api.wasapi_GetEndpointName(i, Text) == 0) break;
    if (Name == Text) return static_cast<int>(i);
  }
  return 0;
}

// The ALSA output device: Wanted by name or index (from --device or the file), else the
// file's index. -1 with the message in Error when it names no device.
int ChooseAlsaDevice(const std::string& Wanted, bool FromCommandLine, int32_t ConfiguredIndex, std::string& Error) {
  const uint32_t Count = PcmOutDeviceCount();
  if (!Wanted.empty()) {
    // Names are compared before numbers, so with --device 2 a device actually named "2" wins over
    // the device at index 2.
    for (uint32_t i = 0; i < Count; ++i)
      if (PcmOutDeviceName(i) == Wanted) return static_cast<int>(i);
    int Index = -1;
    // Only the command line may give an index as text. The same "2" in StdAudioDevice has to be a
    // device's name, otherwise it ends in the error below.
    if (FromCommandLine && ParseIntInRange(Wanted, 0, 1 << 20, Index) && static_cast<uint32_t>(Index) < Count) return Index;
    Error = std::string("no ALSA output device \"") + Wanted + "\"" +
            (FromCommandLine ? " (--device)" : " (StdAudioDevice in " + ConfigPath + ")") +
            "; zorimvel devices lists them";
    return -1;
  }
  if (ConfiguredIndex < 0 || static_cast<uint32_t>(ConfiguredIndex) >= Count) {
    Error = "no ALSA output device " + std::to_string(ConfiguredIndex) + " (AudioOutputPort in " + ConfigPath +
            ", " + std::to_string(Count) + " devices); zorimvel devices lists them";
    return -1;
  }
  return ConfiguredIndex;
}

// Out is untouched on failure and Why then holds the reason.
bool OpenAudelin(const std::string& Endpoint, TOutputChoice& Out, std::string& Why) {
  if (!LoadAudelinLibrary()) {
    Why = "libaudelin.so is missing beside the program (" + ProgramFolder() + ")";
    return false;
  }
  // FindEndpoint uses the library's entry points, so it must run after LoadAudelinLibrary has
  // succeeded.
  std::unique_ptr<TAudelinOutput> W = TAudelinOutput::TryOpen(static_cast<uint32_t>(FindEndpoint(Endpoint)));
  if (!W) {
    Why = "PulseAudio/PipeWire not reachable";
    return false;
  }
  Out.Output = std::move(W);
  Out.Name = "audelin";
  return true;
}

}  // namespace

// Both bounds are inclusive. Value is written only on success, so a caller's preset value survives
// text that is no number or lies out of range.
bool ParseIntInRange(const std::string& Text, int Low, int High, int& Value) {
  const std::optional<int32_t> N = ParseIniInteger(Text);
  if (!N || *N < Low || *N > High) return false;
  Value = *N;
  return true;
}

bool LoadDefaultBank(const std::string& File) {
  // The same load, reasons and warnings as the other commands.
  std::unique_ptr<TSf2Riff> Bank = LoadBankOrReport(File);
  if (!Bank) return false;
  // The file is loaded before the lock is taken, so other users of Banks wait only for the
  // exchange. A failed load returns earlier and leaves the present default bank in place.
  std::lock_guard<std::mutex> Guard(Banks.Lock);
  Banks.DefaultBank = std::move(Bank);
  Banks.Changed();
  return true;
}

// Builds the port list from the devices present now, so a configured port whose device is absent
// is left out. Mode 0 is off, -1 is on without a channel, and other values are shown as a channel.
// If several entries match one device, the last one wins. Returns the enabled ports' names for
// display.
std::vector<std::string> ConfigureMidiPorts(const std::vector<TMidiInputPorts>& Configured) {
  std::vector<TMidiInputPorts> Ports;
  bool AnyEnabled = false;
  for (uint32_t i = 0; i < midiInGetNumDevs() && i < MaxMidiPorts; ++i) {
    TMidiInputPorts Port{MidiInDeviceName(i), 0};
    // Names match without regard to case, as the setup dialog's port grid matches them.
    for (const TMidiInputPorts& C : Configured)
      if (strcasecmp(C.Name.c_str(), Port.Name.c_str()) == 0) Port.Mode = C.Mode;
    AnyEnabled |= Port.Mode != 0;
    Ports.push_back(Port);
  }
  // With no present port enabled, the program's own ALSA and JACK inputs are switched on. One
  // enabled port is enough to prevent this.
  if (!AnyEnabled)
    for (TMidiInputPorts& Port : Ports)
      if (Port.Name == AlsaOwnInputName() || Port.Name == JackOwnInputName()) Port.Mode = -1;
  EngineSettings.MidiPorts = Ports;
  std::vector<std::string> Names;
  for (const TMidiInputPorts& Port : Ports)
    if (Port.Mode != 0) Names.push_back(Port.Name + (Port.Mode == -1 ? "" : " (channel " + std::to_string(Port.Mode) + ")"));
  return Names;
}



// Patient: a server started just before us, or on a busy machine, may take a moment to
// take clients; the user asked for JACK, so it is worth two seconds.
bool OpenJackOutput(TJackHost& Host, TOutputChoice& Out, std::string& Why, bool Patient) {
  bool Running = JackServerRunning();
  // Ten tries of 200 ms make up the two seconds; the loop ends as soon as a server answers.
  for (int Try = 0; Patient && !Running && Try < 10; ++Try) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Running = JackServerRunning();
  }
  if (!Running) {
    Why = "no JACK server is running (start one with jackd, qjackctl or PipeWire's JACK)";
    return false;
  }
  const auto Drivers = Host.DriverList();
  int Index = -1;
  for (size_t i = 0; i < Drivers.size(); ++i)
    if (Drivers[i] == "JACK") Index = static_cast<int>(i);
  if (Index < 0 || !Host.SetDriverIndex(Index)) {
    Why = JackClientNameTaken()
              ? "the JACK client name \"" + JackClientName() + "\" is taken (another instance? give this one --name NAME)"
              : "the JACK server did not accept the client \"" + JackClientName() + "\"";
    return false;
  }
  auto J = std::make_unique<TJackOutput>(Host, Index);
  // Out.Jack is a plain pointer to the object Out.Output owns, so it must be taken before the move
  // and is valid only while Out.Output keeps that object.
  Out.Jack = J.get();
  Out.Output = std::move(J);
  Out.Name = "jack";
  Out.DeviceName = JackClientName();
  return true;
}


void WarnOnStderr(const std::string& Text) {
  std::fprintf(stderr, "zorimvel: warning: %s\n", Text.c_str());
  std::fflush(stderr);
}


TEngineStartConfig ReadEngineStartConfig() {
  TEngineStartConfig Start;
  TIniFile Ini(ConfigPath);
  for (const std::string& Line : UnknownConfigEntries(Ini)) WarnOnStderr(Line + " (" + ConfigPath + ")");
  TConfigReadContext Context;
  Context.AlsaDeviceCount = static_cast<int32_t>(PcmOutDeviceCount());
  Start.Config = ReadConfig(Ini, Context);
  // Kept beside Config.AudioOutputPort because ReadConfig turns a port beyond the device count
  // into 0. With two devices and AudioOutputPort=3, Config holds 0 while this holds 3, so
  // ChooseAlsaDevice can report the wrong entry.
  Start.RawAudioOutputPort = Ini.ReadInteger("Options", "AudioOutputPort", 0);
  // The presence of a key counts, not its value: "Use ASIO=0" alone makes the output configured
  // and leads to ALSA, while a file with none of these keys has JACK and Audelin tried first.
  Start.OutputConfigured = Ini.ValueExists("Options", KeyUseJack) || Ini.ValueExists("Options", KeyUseAudelin) ||
                           Ini.ValueExists("Options", KeyJackDriverIndex);
  ApplyConfigToEngine(Start.Config, EngineSettings);
  ApplyTracksToTable(Start.Config.Tracks, TrackInfo);
  for (const std::string& Line : InstallPresetOverrides(ConfigPath)) WarnOnStderr(Line);
  return Start;
}

bool ChooseEngineOutput(const TOutputRequest& Request, const TEngineStartConfig& Start, TJackHost& Host,
                        TOutputChoice& Out) {
  const TZorimvelConfig& Config = Start.Config;
  std::string Why;
  std::string Choice = Request.Output;
  // An output named in the request has no fallback: if it cannot be opened, the error is shown and
  // the start fails.
  if (!Choice.empty()) {
    if (Choice == "jack" && !OpenJackOutput(Host, Out, Why, true)) {
      ShowError("--output jack: " + Why);
      return false;
    }
    if (Choice == "audelin" && !OpenAudelin(Config.AudelinDevice, Out, Why)) {
      ShowError("--output audelin: " + Why);
      return false;
    }
  } else if (Start.OutputConfigured) {
    Choice = Config.UseJack ? "jack" : (Config.UseAudelin ? "audelin" : "alsa");
    if (Choice == "jack" && !OpenJackOutput(Host, Out, Why)) {
      WarnOnStderr("JACK (Use ASIO in " + ConfigPath + "): " + Why + "; trying Audelin");
      Choice = "audelin";
    }
    if (Choice == "audelin" && !OpenAudelin(Config.AudelinDevice, Out, Why)) {
      WarnOnStderr("Audelin: " + Why + "; playing through ALSA");
      Choice = "alsa";
    }
  } else {
    if (!OpenJackOutput(Host, Out, Why)) {
      // A server that runs but refused us (a name in use) is worth a word; no server is
      // the ordinary case on a desktop.
      if (JackServerRunning()) WarnOnStderr("JACK: " + Why + "; trying Audelin");
      if (!OpenAudelin(Config.AudelinDevice, Out, Why)) Choice = "alsa";
    }
  }
  // The test is on Out.Output, not on Choice, so this step serves a request for ALSA as well as
  // every fallback from the branches above.
  if (!Out.Output) {
    std::string Error;
    const bool DeviceFromCommandLine = !Request.Device.empty();
    const int Device = ChooseAlsaDevice(DeviceFromCommandLine ? Request.Device : Config.StdAudioDevice,
                                        DeviceFromCommandLine, Start.RawAudioOutputPort, Error);
    if (Device < 0) {
      ShowError(Error);
      return false;
    }
    Out.DeviceName = PcmOutDeviceName(static_cast<uint32_t>(Device));
    auto W = std::make_unique<TAlsaOutput>(static_cast<uint32_t>(Device), EngineSettings.NumAlsaBuffers);
    Out.Alsa = W.get();
    Out.Output = std::move(W);
    Out.Name = "alsa";
  }
  return true;
}
