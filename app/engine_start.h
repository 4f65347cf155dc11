// The start-up steps every real-time front end shares (the headless synthesizer and the
// desktop program): reading the engine's part of the configuration, loading the default
// bank, choosing the MIDI ports and the output an engine run plays through.
//
// Thread contract: the caller's control thread (the command line's main thread or the
// user interface), while no engine runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "engine/audio_output.h"

class TJackHost;
class TJackOutput;
class TAlsaOutput;

inline constexpr const char* SystemBankFile = "/usr/share/sounds/sf2/default-GM.sf2";

// What the file says about the engine, beyond TZorimvelConfig.
struct TEngineStartConfig {
  TZorimvelConfig Config;
  int32_t RawAudioOutputPort = 0;  // "AudioOutputPort" as written, before the range rule
  // Only a file that says which output to use decides it; otherwise the best one running.
  bool OutputConfigured = false;
};

// Reads the configuration at ConfigPath (warning on stderr about keys nothing reads and
// override entries it skips), applies it to EngineSettings and TrackInfo, and installs its
// preset overrides in the program's preset selection.
TEngineStartConfig ReadEngineStartConfig();

// Text as a whole number (as the configuration file reads numbers) within Low..High.
bool ParseIntInRange(const std::string& Text, int Low, int High, int& Value);

// Loads Bank as the default bank (the bank lock held while it is swapped in); false after
// telling the user why it is unusable.
bool LoadDefaultBank(const std::string& Bank);

// Port i of the engine is device i; its mode comes from the [MIDIInPorts] entry with the
// device's name. When the file enables none, Zorimvel's own ports listen on all channels,
// so a first run plays without editing the file. Returns the enabled ports' names (with
// " (channel N)" for a one-channel port).
std::vector<std::string> ConfigureMidiPorts(const std::vector<TMidiInputPorts>& Configured);

// What one engine run plays through, and what its end line reports.
struct TOutputChoice {
  std::unique_ptr<TAudioOutput> Output;
  std::string Name;  // "jack", "audelin", "alsa"
  std::string DeviceName;
  TJackOutput* Jack = nullptr;
  TAlsaOutput* Alsa = nullptr;
};

// The output asked for: Output ("jack", "audelin", "alsa" or empty) and Device come from
// a command line and must work; without them the file's choice falls back to the next
// best; with neither, JACK when a server runs, else Audelin when PulseAudio or PipeWire
// answers, else ALSA. False after showing the reason.
struct TOutputRequest {
  std::string Output;
  std::string Device;
};
bool ChooseEngineOutput(const TOutputRequest& Request, const TEngineStartConfig& Start, TJackHost& Host,
                        TOutputChoice& Out);

// Opens the JACK output; Patient waits up to two seconds for a server that is starting.
bool OpenJackOutput(TJackHost& Host, TOutputChoice& Out, std::string& Why, bool Patient = false);

// "zorimvel: warning: <text>" on stderr.
void WarnOnStderr(const std::string& Text);
