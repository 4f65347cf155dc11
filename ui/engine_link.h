// The desktop program's one connection to the engine: the configuration it starts from,
// the default bank, the reverb, the output choice, and starting and stopping engine runs.
// The windows use only this class (and the mailbox it hands the engine), so changes to the
// engine's interface stay in this file.
//
// Thread contract: the user interface thread.
#pragma once

#include <memory>
#include <string>

#include "app/engine_start.h"
#include "effects/plate_reverb.h"
#include "platform/jack_host.h"

class TMeterListener;
class TSf2Riff;
class TfVSTHost;

class TEngineLink {
public:
  TEngineLink();
  ~TEngineLink();

  // Finds or creates the configuration file (IniOverride, when not empty, is the file to
  // use) and reads the engine's settings; false when the program cannot run (the user was
  // told).
  bool ReadConfiguration(const std::string& IniOverride);
  const TEngineStartConfig& Start() const { return FStart; }
  TZorimvelConfig& Config() { return FStart.Config; }

  // The bank file the configuration names (or the fallbacks), empty when none exists.
  std::string DefaultBankFile() const;
  // Loads it as the default bank; false when unusable (the user was told).
  bool LoadDefaultBank();
  // Stores a new default bank in the file and loads it.
  bool ChangeDefaultBank(const std::string& File);
  // The setup dialog's change: loads File first and only then swaps it in, looks every
  // track's preset up again and frees the old bank after no track points into it. False
  // (nothing changed) with the loader's reasons in Why. Writes nothing to the file.
  bool ReplaceDefaultBank(const std::string& File, std::string& Why);
  const std::string& LoadedBankFile() const { return FBankFile; }
  // The loaded default bank, or nullptr.
  static const TSf2Riff* DefaultBank();

  // Opens the plug-ins of the two effect slots the configuration names, with their stored
  // switch, process mode and program, and applies a program the user kept for it. A
  // plug-in that cannot be opened is reported and its slot stays empty.
  void RestoreEffectSlots();

  // True when some MIDI input device exists to play from.
  static bool MidiInputDeviceExists();

  // Starts an engine run with Listener; false after telling the user why it could not.
  bool Play(TMeterListener* Listener);
  // Asks the running engine to stop; it ends on its own thread (Running turns false).
  void Stop();
  static bool Running();
  // The output of the last run: "jack", "audelin" or "alsa".
  const std::string& OutputName() const { return FOutputName; }

  // While an engine runs: notes off on one channel or all (-1); controller reset (-2:
  // all channels keeping volume and pan).
  static void AllChnlNotesOff(int Channel);
  static void AllControllersOff(int Channel);

  // While an engine runs: a note on channel Chnl (0..15), velocity 0 ending it; whether a
  // key is held on any channel.
  static void PlayOneNote(int Note, int Velocity, int Chnl);
  static bool IsNotePlaying(int Note);

  // The reverb's preset (0..5) and switch.
  void SelectReverbPreset(int Preset);
  void SetReverbOn(bool On);
  // Playback volume in percent (acts at once).
  static void SetVolumes(int Left, int Right);
  // Latency in blocks (from the next engine start).
  static void SetNumBuffers(int Blocks);

private:
  TEngineStartConfig FStart;
  std::string FBankFile;
  std::string FOutputName;
  TMVerb FReverb;
  TJackHost FHost;
  std::unique_ptr<TfVSTHost> FVstHost;  // created with the first effect slot
};
