// The configuration file "Zorimvel.ini": where it lives, how its settings read (defaults
// and the rules that repair hand-edited values), how they reach the engine, and what the
// program writes back.
//
// Location: the program's folder when it is writable and not under the system prefix
// (/usr, /usr/local: installed programs never write beside themselves), otherwise
// $XDG_CONFIG_HOME/Quorvanta/ (~/.config/Quorvanta/). A file already in the program's
// folder wins; a file already in the user folder wins over creating one in the program's.
//
// Thread contract: everything here runs on the user interface thread (or the command
// line's main thread) while no engine runs, except that the caller may read the globals
// from any thread once LocateConfiguration has returned.
#pragma once

#include "app/ini_file.h"
#include "engine/engine_settings.h"
#include "engine/track_table.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* ConfigFileName = "Zorimvel.ini";
inline constexpr const char* ConfigUserSubfolder = "Quorvanta";
inline constexpr const char* ConfigFailedMessage =
    "Zorimvel cannot create the configuration file and cannot continue!";
// Shown when settings cannot be saved: by the headless synthesizer at exit, and by the
// desktop program's settings dialog once it saves through WriteSetupSettings.
inline constexpr const char* ConfigWriteFailedMessage =
    "The data could not be saved in the configuration file! Write-protected?";
inline constexpr const char* DefaultSoundFontName = "GMGSx.SF2";
// Base address of the update check's server ("Update server"): HTTPS only, the check
// refuses anything else. It fetches "/ZorimvelVersion.txt" and the signed release below it.
inline constexpr const char* DefaultUpdateServer = "https://download.zorimvel.org";

// The configuration path; empty when no usable location was found.
extern std::string ConfigPath;
// Set when no location was usable or the file could not be created: every later read
// and the writes at exit are skipped then.
extern bool ConfigFailed;
// Set when the file did not exist and was created by this run (first run).
extern bool ConfigIsNew;

// The folders the location rules look at.
struct TConfigFolders {
  std::string ProgramFolder;                // folder of the running executable
  std::string UserFolder;                   // $XDG_CONFIG_HOME/Quorvanta
  std::vector<std::string> SystemPrefixes;  // folders that play the program-files folder
};

// The folders of this process: /proc/self/exe's folder, $XDG_CONFIG_HOME (else
// $HOME/.config) plus "Quorvanta", and /usr, /usr/local.
TConfigFolders DefaultConfigFolders();

// True when Folder is one of Prefixes or lies below one (whole path components).
bool IsUnderSystemPrefix(const std::string& Folder, const std::vector<std::string>& Prefixes);

// The writable-folder test: Folder exists, is not under a system prefix, and a temporary
// file made in it ("sf1" prefix) accepts an INI write; the temporary file is removed.
bool FolderIsWritable(const std::string& Folder, const std::vector<std::string>& Prefixes);

// Chooses the configuration path (creating the user folder when missing); empty when no
// location is usable.
std::string ChooseConfigPath(const TConfigFolders& Folders);

// The creation test: true when Path exists, or could be created by writing [Options]
// Running=1 (IsNew is then set).
bool EnsureConfigFile(const std::string& Path, bool& IsNew);

// Locating and creating the file at start-up: sets ConfigPath, ConfigFailed and
// ConfigIsNew. On failure shows ConfigFailedMessage as an error and returns false; the
// program must end then without writing any configuration.
bool LocateConfiguration(const TConfigFolders& Folders);

// One track of section [Tracks].
struct TTrackConfig {
  uint8_t Channel = 0;  // MIDI channel 0..15
  uint8_t Bank = 0;     // 0..255
  uint8_t Program = 0;  // 0..127
  bool Playing = true;
  bool ProgramLocked = false;
};

// The defaults of track Track (1..16): its own channel, bank 128 for track 10.
TTrackConfig DefaultTrackConfig(int Track);

// Reads the value of key "Track" of [Tracks] ("%d,%d,%d,%d,%d"). Only a value of exactly
// five fields replaces the defaults. A field that is not a number keeps the default
// channel and bank, gives program 0, and reads as playing and locked. Values outside their
// range are clamped (channel 0..15, bank 0..255, program 0..127) so a hand-edited file
// can never hand the engine a channel or program it would index out of bounds.
TTrackConfig ReadTrackValue(const std::string& Value, int Track);
// The stored form of a track.
std::string TrackValueText(const TTrackConfig& Track);

// An effect slot of [Files] ("%s|%d|%d|%d": path, in use, process mode, program).
struct TEffectSlotConfig {
  std::string Path;
  bool InUse = false;
  int32_t Mode = 0;
  int32_t Program = 0;
};
std::string EffectSlotText(const TEffectSlotConfig& Slot);
// Nothing unless the value has more than three fields; unreadable numbers read as 0.
std::optional<TEffectSlotConfig> ParseEffectSlot(const std::string& Value);

// The output keys of [Options]. The file keeps the key names it has always had, which
// name the services the outputs replaced: on Linux "Use ASIO" chooses JACK
// (ASIOOutputPort 0 is the JACK server), "Use WASAPI" chooses Audelin over PulseAudio or
// PipeWire, "WASAPI device" names an Audelin endpoint and "Wasapi Wolume" is Audelin's
// trim in dB. These constants are the one place where the old names meet the new ones.
inline constexpr const char* KeyUseJack = "Use ASIO";
inline constexpr const char* KeyJackDriverIndex = "ASIOOutputPort";
inline constexpr const char* KeyUseAudelin = "Use WASAPI";
inline constexpr const char* KeyAudelinDevice = "WASAPI device";
inline constexpr const char* KeyAudelinVolume = "Wasapi Wolume";

// Everything the program reads from the file, after the reading rules.
struct TZorimvelConfig {
  // [Options]
  int32_t AudioOutputPort = 0;  // 0..devices-1
  std::string StdAudioDevice;
  uint8_t BankSelector = 0;  // 0 or 1
  bool PreloadSf2 = false;
  int32_t JackDriverIndex = -1;  // KeyJackDriverIndex
  bool UseJack = false;          // KeyUseJack; never true while JackDriverIndex < 0
  bool UseAudelin = false;     // KeyUseAudelin
  std::string AudelinDevice;  // KeyAudelinDevice
  int32_t MidiInputPort0 = -1;
  int32_t OutputVolumeAdjustment = 0;  // dB, -12..12
  int32_t LVolLevel = 100, RVolLevel = 100;  // percent, 0..300
  bool StartUp = false;
  bool ShowAtStartUp = false;
  int32_t FormLeft = -1, FormTop = -1;
  uint16_t MaxPolyphony = 500;  // 0..500
  // 6 blocks (90 ms at 15 ms a block): inside the range 0..10 the desktop program's
  // latency control is to offer, and low enough to play live; 20 queued blocks made
  // 300 ms from key to sound.
  int32_t NumBuffers = 6;
  int32_t Hotkey1 = 122, Hotkey2 = 123;  // virtual-key codes (F11, F12)
  bool UseMultiCores = true;
  bool UseFilterNrpn = true;
  int32_t Language = 1;  // 1..5
  bool SyncLR = true;
  int32_t AudelinVolume = 0;        // KeyAudelinVolume: dB, -12..12
  int32_t SmallBufferSize = 2;      // item 0..4 of 10, 12, 15, 20, 30 ms
  int32_t ThreadPriorityLevel = 1;  // 0 Realtime, 1 High, 2 Normal
  std::string VstFolder;
  std::string UpdateServer = DefaultUpdateServer;  // an empty value reads as the default
  // [Files]
  std::string DefaultSoundFont = DefaultSoundFontName;
  std::optional<TEffectSlotConfig> ReverbVst, ChorusVst;
  double LastVersionCheck = 0;  // days since 30 December 1899
  std::string CurrentVersion;
  // [MIDIInPorts], in file order
  std::vector<TMidiInputPorts> MidiPorts;
  // [Tracks]
  std::array<TTrackConfig, TrackCount> Tracks{};
  // [SoundFont folders]: existing folders, no repeats
  std::vector<std::string> SoundFontFolders;
  // [Reveeerb] State, [MReveerb] Preset (0..5)
  bool ReverbOn = true;
  int32_t ReverbPreset = 0;
  // [Keyboard]
  int32_t KeyboardVelocityControl = 0;
};

// What reading needs from the running system.
struct TConfigReadContext {
  int32_t AlsaDeviceCount = 1;  // an "AudioOutputPort" at or above it reads as 0
  double Now = 0;                  // default of "Last version check 2"
};

// Reads every setting of the file with its reading rules: the start-up reading, logged as
// ">> ReadSetupData" / "<< ReadSetupData", plus the keys of the output trim, the buffer
// length, the effect slots, the keyboard and the version check. Called by the headless
// synthesizer and the fuzz routines; the desktop program is to call it at start-up.
TZorimvelConfig ReadConfig(const TIniFile& Ini, const TConfigReadContext& Context);

// The buffer lengths of "Small Buffer Size", in ms.
inline constexpr std::array<uint16_t, 5> SmallBufferSizesMs{10, 12, 15, 20, 30};

// Fills the engine settings from the file's settings. KeyAudelinDevice names an endpoint,
// which only a caller that lists the endpoints can turn into an index (the headless
// synthesizer's FindEndpoint), so AudelinDevice is left alone.
void ApplyConfigToEngine(const TZorimvelConfig& Config, TEngineSettings& Settings);

// Fills a track table from [Tracks]: bank and program go to both the default and the
// current fields; presets are cleared so they are selected again.
void ApplyTracksToTable(const std::array<TTrackConfig, TrackCount>& Tracks,
                        std::array<TTrackInfo, TrackCount>& Table);

// The settings written at exit (by the headless synthesizer today, by the desktop program
// when it closes), in their order, through direct access. Everything
// but "Language" and "sync LR" is one guarded block that ends silently at the first
// failure; those two are tried even then. False when any write failed, and nothing is
// written at all while ConfigFailed is set.
struct TExitSettings {
  int32_t FormLeft = -1, FormTop = -1;
  bool ReverbOn = true;
  int32_t ReverbPreset = 0;
  int32_t LVolLevel = 100, RVolLevel = 100;
  int32_t NumBuffers = 6;
  std::array<TTrackConfig, TrackCount> Tracks{};  // DefaultBank/DefaultProgram of TrackInfo
  std::optional<TEffectSlotConfig> ReverbVst, ChorusVst;  // deleted when empty
  int32_t Language = 1;
  bool SyncLR = true;
};
bool WriteExitSettings(const std::string& Path, const TExitSettings& Exit);

// The tracks as written at exit: the default bank and program, not one a MIDI program
// change chose.
std::array<TTrackConfig, TrackCount> TracksFromTable(const std::array<TTrackInfo, TrackCount>& Table);

// Saves the settings a settings dialog edits, through buffered access (one save at the
// end); the desktop program's setup dialog is to call it on OK, and the configuration
// fuzz routine exercises it. False when the file could not be saved (or ConfigFailed is
// set); the caller shows ConfigWriteFailedMessage.
bool WriteSetupSettings(const std::string& Path, const TZorimvelConfig& Config);

// The first run's file: every key of the sections the program reads, with the value of
// Config (the defaults, and the output the first run chose), each group under a comment
// saying what it does, so that the file explains itself. Overwrites Path. False when it
// could not be written.
bool WriteCompleteConfig(const std::string& Path, const TZorimvelConfig& Config);

// The keys and sections of the file that no part of the program reads, each as one line
// ("unknown key 'Max polyphony' in [Options]; the key is 'Max polpyphony'"), with the
// nearest known name when one is close. Sections whose keys are free (MIDI ports, tracks,
// folders, overrides, plug-in programs) take any key.
std::vector<std::string> UnknownConfigEntries(const TIniFile& Ini);

// The default bank to load: the configured file, else the program folder's "GMGSx.sf2",
// else the system's General MIDI bank; empty when none exists.
std::string ResolveDefaultSoundFont(const std::string& Configured, const std::string& ProgramFolder,
                                    const std::string& SystemBank);
