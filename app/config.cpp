/*
 * Finds, reads and writes the settings file and turns its values into engine settings.
 * LocateConfiguration comes first: it picks a path, creates the file if needed and leaves the
 * outcome in ConfigPath, ConfigFailed and ConfigIsNew. ReadConfig then fills a TZorimvelConfig,
 * correcting values that have a fixed range, and ApplyConfigToEngine and ApplyTracksToTable pass
 * it on. WriteExitSettings and WriteSetupSettings each save a part of the keys and refuse when
 * ConfigFailed is set. Reader, writers and the known-key lists share the key names, so a renamed
 * key must change in all places that use it.
 */
#include "app/config.h"

#include "platform/audelin_binding.h"
#include "platform/log.h"
#include "platform/message_sink.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// Set by LocateConfiguration. The path is empty when no folder could be used.
std::string ConfigPath;
// While this is true both settings writers return false before they open a file.
bool ConfigFailed = false;
bool ConfigIsNew = false;

namespace {

// Section names as they stand in the file. In ApplyTracksToTable and TracksFromTable the name
// Tracks means the local array and hides the constant below.
constexpr const char* Options = "Options";
constexpr const char* Files = "Files";
constexpr const char* Tracks = "Tracks";
constexpr const char* MidiInPorts = "MIDIInPorts";
constexpr const char* SoundFontFolders = "SoundFont folders";

// An empty folder stays empty. Adding the slash to it would turn "no folder" into the root folder.
std::string WithSlash(std::string Folder) {
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
  return Folder;
}

// The folder as the file system sees it (symbolic links resolved where they exist), with
// no trailing slash, so that prefix comparisons work on whole path components.
std::string Resolved(const std::string& Folder) {
  // weakly_canonical also accepts a path whose last parts do not exist yet. If it fails, the path
  // is only tidied as text, without following links.
  std::error_code Error;
  fs::path Path = fs::weakly_canonical(fs::path(Folder), Error);
  if (Error) Path = fs::path(Folder).lexically_normal();
  std::string Text = Path.string();
  while (Text.size() > 1 && Text.back() == '/') Text.pop_back();
  return Text;
}

// The error_code overload gives false for a missing or unreachable path, where the plain one could
// throw.
bool IsFile(const std::string& Path) {
  std::error_code Error;
  return fs::is_regular_file(Path, Error);
}

bool IsFolder(const std::string& Path) {
  std::error_code Error;
  return fs::is_directory(Path, Error);
}

int32_t Clamp(int32_t Value, int32_t Low, int32_t High) { return std::clamp(Value, Low, High); }

// Splits at every Separator, keeping empty fields.
std::vector<std::string> Split(const std::string& Text, char Separator) {
  // The result has one field more than there are separators: "1,,3" gives three fields with an
  // empty middle one, and an empty text gives a single empty field. The callers rely on this when
  // they count fields to judge a value.
  std::vector<std::string> Fields;
  size_t Start = 0;
  for (;;) {
    const size_t At = Text.find(Separator, Start);
    Fields.push_back(Text.substr(Start, At == std::string::npos ? std::string::npos : At - Start));
    if (At == std::string::npos) return Fields;
    Start = At + 1;
  }
}

// HOME wins over the user database, and an empty HOME counts as unset. The result is empty when
// neither source names a folder, which callers must check.
std::string HomeFolder() {
  if (const char* Home = std::getenv("HOME"); Home && *Home) return Home;
  if (const passwd* User = getpwuid(getuid()); User && User->pw_dir) return User->pw_dir;
  return {};
}

// Reads keys 1, 2, 3 and so on up to the first missing or empty one. A folder that no longer
// exists is skipped without ending the list. Duplicates are found by resolved path, so a link to a
// folder already listed is dropped, but the folder is returned in the spelling the file has.
std::vector<std::string> ReadFolders(const TIniFile& Ini) {
  std::vector<std::string> Folders;
  std::vector<std::string> Seen;
  for (int Key = 1;; ++Key) {
    const std::string Folder = Ini.ReadString(SoundFontFolders, std::to_string(Key), "");
    if (Folder.empty()) break;
    if (!IsFolder(Folder)) continue;
    const std::string Same = Resolved(Folder);
    if (std::find(Seen.begin(), Seen.end(), Same) != Seen.end()) continue;
    Seen.push_back(Same);
    Folders.push_back(Folder);
  }
  return Folders;
}

}  // namespace

// UserFolder is XDG_CONFIG_HOME, or else .config in the home folder, plus ConfigUserSubfolder.
// With no home folder either it stays empty, and ChooseConfigPath then skips it.
TConfigFolders DefaultConfigFolders() {
  TConfigFolders Folders;
  Folders.ProgramFolder = ProgramFolder();
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
  const char* Xdg = std::getenv("XDG_CONFIG_HOME");
  std::string Base = Xdg && Xdg[0] == '/' ? std::string(Xdg) : std::string();
  if (Base.empty()) {
    const std::string Home = HomeFolder();
    if (!Home.empty()) Base = WithSlash(Home) + ".config";
  }
  if (!Base.empty()) Folders.UserFolder = WithSlash(Base) + ConfigUserSubfolder;
  // A prefix covers everything below it, so the second entry matters only where /usr/local is a
  // link that leads out of /usr.
  Folders.SystemPrefixes = {"/usr", "/usr/local"};
  return Folders;
}

bool IsUnderSystemPrefix(const std::string& Folder, const std::vector<std::string>& Prefixes) {
  // Both sides go through Resolved, so a link into a system folder counts as being inside it.
  const std::string Path = Resolved(Folder);
  for (const std::string& Prefix : Prefixes) {
    const std::string Root = Resolved(Prefix);
    if (Root.empty()) continue;
    // The added slash makes the match end at a whole component: /usr matches /usr/bin but not
    // /usrdata. The root folder needs its own test, because "/" plus a slash would match no
    // resolved path.
    if (Path == Root || Root == "/" || Path.rfind(Root + "/", 0) == 0) return true;
  }
  return false;
}

// Tests by really writing, since permission bits alone do not show a read-only file system or a
// full disk. System folders are refused before the test, so a run with root rights does not put
// settings there either.
bool FolderIsWritable(const std::string& Folder, const std::vector<std::string>& Prefixes) {
  if (Folder.empty() || IsUnderSystemPrefix(Folder, Prefixes) || !IsFolder(Folder)) return false;
  // mkstemp replaces the six X characters in place, so Temporary holds the real name from then on.
  std::string Temporary = WithSlash(Folder) + "sf1XXXXXX";
  const int Descriptor = mkstemp(Temporary.data());
  if (Descriptor < 0) return false;
  // Only the name is needed, because TIniFile opens the file again by its path.
  close(Descriptor);
  LogLine("temp test =" + Temporary);
  bool Written = false;
  try {
    TIniFile Ini(Temporary);
    Ini.WriteBool("test", "test", true);
    Written = true;
  } catch (const std::exception&) {
    Written = false;
  }
  // Reached after success and after an exception, so the test file does not stay behind.
  unlink(Temporary.c_str());
  return Written;
}

// A file in a writable program folder comes first, which lets a portable copy carry its own
// settings. Next comes an existing file in the user folder. If neither file exists and both
// folders can be written, the new file belongs in the program folder.
std::string ChooseConfigPath(const TConfigFolders& Folders) {
  const std::vector<std::string>& Prefixes = Folders.SystemPrefixes;
  const bool ProgramUsable = FolderIsWritable(Folders.ProgramFolder, Prefixes);
  const std::string ProgramFile = WithSlash(Folders.ProgramFolder) + ConfigFileName;
  std::string Path;
  if (ProgramUsable && IsFile(ProgramFile)) Path = ProgramFile;

  std::string User = Folders.UserFolder;
  if (!User.empty()) {
    std::error_code Error;
    // The error is not looked at here, because the write test below turns down a folder that could
    // not be created.
    fs::create_directories(User, Error);
    User = WithSlash(User);
    if (!FolderIsWritable(User, Prefixes)) User.clear();
  }
  if (Path.empty() && !User.empty()) {
    const std::string UserFile = User + ConfigFileName;
    // Reached only when the program folder gave no file. With both folders usable, an existing
    // user file is kept in use, so a user's settings are not left behind for a new empty file.
    Path = ProgramUsable && !IsFile(UserFile) ? ProgramFile : UserFile;
  }
  return Path;
}

// IsNew is only ever set to true here, so the caller must clear it first. It is set before the
// file is created and therefore stays true when the creation fails.
bool EnsureConfigFile(const std::string& Path, bool& IsNew) {
  if (Path.empty()) return false;
  if (IsFile(Path)) return true;
  IsNew = true;
  try {
    TIniFile Ini(Path);
    // Writing one key is what brings the file into being. The value itself is not read by
    // ReadConfig, but KnownOptionKeys lists it so that it is not reported as unknown.
    Ini.WriteBool(Options, "Running", true);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool LocateConfiguration(const TConfigFolders& Folders) {
  // Both flags are cleared first, so a second call is not judged by the result of an earlier one.
  ConfigFailed = false;
  ConfigIsNew = false;
  ConfigPath = ChooseConfigPath(Folders);
  if (!ConfigPath.empty() && EnsureConfigFile(ConfigPath, ConfigIsNew)) return true;
  // From here on the settings writers do nothing, so a failed start cannot scatter files.
  ConfigFailed = true;
  // Which file or folders failed, so the user knows what to fix.
  const std::string Where = !ConfigPath.empty()
                                ? ConfigPath
                                : "neither " + (Folders.ProgramFolder.empty() ? "the program folder" : Folders.ProgramFolder) +
                                      " nor " + (Folders.UserFolder.empty() ? "$HOME/.config/Quorvanta" : Folders.UserFolder) +
                                      " is writable";
  ShowError(std::string(ConfigFailedMessage) + " (" + Where + ")");
  return false;
}

// Track counts from 1 and channels from 0, so track 10 gets channel 9, the General MIDI drum
// channel, and with it bank 128, where SoundFonts keep their drum kits.
TTrackConfig DefaultTrackConfig(int Track) {
  TTrackConfig Config;
  Config.Channel = static_cast<uint8_t>(Clamp(Track - 1, 0, 15));
  Config.Bank = Track == 10 ? 128 : 0;
  return Config;
}

// Needs exactly five fields: channel, bank, program, playing, locked. With any other count the
// whole value is dropped for the track's defaults. With five, each field stands alone:
// "20,300,5,0,1" gives channel 15, bank 255, program 5, muted and locked.
TTrackConfig ReadTrackValue(const std::string& Value, int Track) {
  TTrackConfig Config = DefaultTrackConfig(Track);
  const std::vector<std::string> Fields = Split(Value, ',');
  if (Fields.size() != 5) return Config;
  const std::optional<int32_t> Channel = ParseIniInteger(Fields[0]);
  const std::optional<int32_t> Bank = ParseIniInteger(Fields[1]);
  const std::optional<int32_t> Program = ParseIniInteger(Fields[2]);
  // A channel or bank that is no number keeps the track's default, so a damaged line for track 10
  // still plays drums. A bad program becomes 0.
  if (Channel) Config.Channel = static_cast<uint8_t>(Clamp(*Channel, 0, 15));
  if (Bank) Config.Bank = static_cast<uint8_t>(Clamp(*Bank, 0, 255));
  Config.Program = static_cast<uint8_t>(Clamp(Program.value_or(0), 0, 127));
  // A field that is no number counts as 1, but any number other than 1 means off.
  Config.Playing = ParseIniInteger(Fields[3]).value_or(1) == 1;
  Config.ProgramLocked = ParseIniInteger(Fields[4]).value_or(1) == 1;
  return Config;
}

// Writes the fields in the order ReadTrackValue expects. Track 10 with program 0, playing and
// unlocked, becomes "9,128,0,1,0".
std::string TrackValueText(const TTrackConfig& Track) {
  return std::to_string(Track.Channel) + "," + std::to_string(Track.Bank) + "," +
         std::to_string(Track.Program) + "," + (Track.Playing ? "1" : "0") + "," +
         (Track.ProgramLocked ? "1" : "0");
}

// Field order is path, in use, mode, program, and ParseEffectSlot picks the fields by these
// positions.
std::string EffectSlotText(const TEffectSlotConfig& Slot) {
  return Slot.Path + "|" + (Slot.InUse ? "1" : "0") + "|" + std::to_string(Slot.Mode) + "|" +
         std::to_string(Slot.Program);
}

std::optional<TEffectSlotConfig> ParseEffectSlot(const std::string& Value) {
  const std::vector<std::string> Fields = Split(Value, '|');
  // Four fields are required and further ones are ignored. A shorter value gives no slot at all,
  // the same result as a missing key.
  if (Fields.size() <= 3) return std::nullopt;
  TEffectSlotConfig Slot;
  Slot.Path = Fields[0];
  // Compared as text, so "01" or "true" leaves the plug-in loaded but not in use.
  Slot.InUse = Fields[1] == "1";
  Slot.Mode = ParseIniInteger(Fields[2]).value_or(0);
  Slot.Program = ParseIniInteger(Fields[3]).value_or(0);
  return Slot;
}

// Takes the caller's device count and time through Context instead of asking the system. Values
// out of range are handled in two ways: a choice from a list, such as the language, falls back to
// its default, while a quantity, such as a volume, is clamped to the nearest limit. Key spellings
// are part of the file format, odd ones included; a corrected spelling here would no longer find
// the saved value.
TZorimvelConfig ReadConfig(const TIniFile& Ini, const TConfigReadContext& Context) {
  TZorimvelConfig C;
  {
    TLogScope Scope("ReadSetupData");
    C.AudioOutputPort = Ini.ReadInteger(Options, "AudioOutputPort", 0);
    // A saved index can point past the end when a device has been unplugged since, so it falls
    // back to the first one.
    if (C.AudioOutputPort < 0 || C.AudioOutputPort >= Context.AlsaDeviceCount) C.AudioOutputPort = 0;
    C.StdAudioDevice = Ini.ReadString(Options, "StdAudioDevice", "");
    const int32_t BankSelector = Ini.ReadInteger(Options, "Bank selector", 0);
    C.BankSelector = BankSelector == 1 ? 1 : 0;
    C.PreloadSf2 = Ini.ReadBool(Options, "Preload SF2", false);
    C.DefaultSoundFont = Ini.ReadString(Files, "Default SoundFont", DefaultSoundFontName);
    C.JackDriverIndex = Ini.ReadInteger(Options, KeyJackDriverIndex, -1);
    // JackDriverIndex must be read before this line. When the switch is missing, an index of 0 or
    // more turns JACK on, and an index of -1 keeps it off even if the switch is 1.
    C.UseJack = Ini.ReadBool(Options, KeyUseJack, C.JackDriverIndex >= 0) && C.JackDriverIndex >= 0;
    C.UseAudelin = Ini.ReadBool(Options, KeyUseAudelin, false);
    C.AudelinDevice = Ini.ReadString(Options, KeyAudelinDevice, "");
    for (const auto& [Name, Value] : Ini.ReadSectionValues(MidiInPorts)) {
      // Anything but a mode the engine knows plays on all channels.
      int32_t Mode = ParseIniInteger(Value).value_or(-1);
      if (Mode < -1 || Mode > 16) Mode = -1;
      C.MidiPorts.push_back(TMidiInputPorts{Name, Mode});
    }
    C.MidiInputPort0 = Ini.ReadInteger(Options, "MidiInputPort0", -1);
    // These keys hold -12..12 dB and 0..300 % (the ranges the desktop program's volume
    // controls are to write); a hand-edited value beyond them would make the engine's gain
    // absurd or negative.
    C.OutputVolumeAdjustment = Clamp(Ini.ReadInteger(Options, "Output volume adjustment", 0), -12, 12);
    C.LVolLevel = Clamp(Ini.ReadInteger(Options, "LVolLevel", 100), 0, 300);
    C.RVolLevel = Clamp(Ini.ReadInteger(Options, "RVolLevel", 100), 0, 300);
    C.StartUp = Ini.ReadBool(Options, "Start up", false);
    C.ShowAtStartUp = Ini.ReadBool(Options, "Show at Start up", false);
    C.ReverbOn = Ini.ReadBool("Reveeerb", "State", true);
    C.ReverbPreset = Ini.ReadInteger("MReveerb", "Preset", 0);
    if (C.ReverbPreset < 0 || C.ReverbPreset > 5) C.ReverbPreset = 0;
    C.FormLeft = Ini.ReadInteger(Options, "Form left", -1);
    C.FormTop = Ini.ReadInteger(Options, "Form top", -1);
    const int32_t Polyphony = Ini.ReadInteger(Options, "Max polpyphony", 500);
    // Both a negative and a too large count become 500, so -1 gives full polyphony and not
    // silence. The test comes before the cast, because 70000 would wrap to 4464 in 16 bits.
    C.MaxPolyphony = static_cast<uint16_t>(Polyphony < 0 || Polyphony > 500 ? 500 : Polyphony);
    // The ALSA output keeps 20 buffers and needs at least one.
    C.NumBuffers = Clamp(Ini.ReadInteger(Options, "Num buffers", TZorimvelConfig{}.NumBuffers), 1, 20);
    C.Hotkey1 = Ini.ReadInteger(Options, "Hotkey 1", 122);
    C.Hotkey2 = Ini.ReadInteger(Options, "Hotkey 2", 123);
    C.UseMultiCores = Ini.ReadBool(Options, "Use multi cores", true);
    C.UseFilterNrpn = Ini.ReadBool(Options, "Use Filter NRPN", true);
    // Keys run from 1 and the array from 0, hence the t - 1 below. A missing key takes the
    // defaults for that track number.
    for (int t = 1; t <= TrackCount; ++t) {
      const std::string Key = std::to_string(t);
      C.Tracks[static_cast<size_t>(t - 1)] =
          Ini.ValueExists(Tracks, Key) ? ReadTrackValue(Ini.ReadString(Tracks, Key, ""), t)
                                       : DefaultTrackConfig(t);
    }
    C.Language = Ini.ReadInteger(Options, "Language", 1);
    if (C.Language < 1 || C.Language > 5) C.Language = 1;
    C.SyncLR = Ini.ReadBool(Options, "sync LR", true);
  }
  // Keys outside the start-up reading: the output trim, the buffer length, the thread
  // priority, the effect slots, the keyboard and the version check.
  C.AudelinVolume = Clamp(Ini.ReadInteger(Options, KeyAudelinVolume, 0), -12, 12);
  // An index into SmallBufferSizesMs and not a time. The default 2 stands for 15 ms.
  C.SmallBufferSize = Ini.ReadInteger(Options, "Small Buffer Size", 2);
  if (C.SmallBufferSize < 0 || C.SmallBufferSize > 4) C.SmallBufferSize = 2;
  C.ThreadPriorityLevel = Ini.ReadInteger(Options, "Thread priority level", 1);
  if (C.ThreadPriorityLevel < 0 || C.ThreadPriorityLevel > 2) C.ThreadPriorityLevel = 1;
  C.VstFolder = Ini.ReadString(Options, "VST Folder", "");
  C.UpdateServer = Ini.ReadString(Options, "Update server", DefaultUpdateServer);
  // A key that is present but empty would otherwise leave the update check without a server.
  if (C.UpdateServer.empty()) C.UpdateServer = DefaultUpdateServer;
  // The slot stays unset both when the key is missing and when its value has too few fields.
  if (Ini.ValueExists(Files, "Reverb VST")) C.ReverbVst = ParseEffectSlot(Ini.ReadString(Files, "Reverb VST", ""));
  if (Ini.ValueExists(Files, "Chorus VST")) C.ChorusVst = ParseEffectSlot(Ini.ReadString(Files, "Chorus VST", ""));
  // With no saved time the caller's current time is used, as if the check had just been made.
  C.LastVersionCheck = Ini.ReadFloat(Files, "Last version check 2", Context.Now);
  C.CurrentVersion = Ini.ReadString(Files, "Current version", "");
  C.SoundFontFolders = ReadFolders(Ini);
  C.KeyboardVelocityControl = Ini.ReadInteger("Keyboard", "Velocity control", 0);
  return C;
}

// Copies the settings and converts units where the engine wants others. MasterGain is a factor
// made from dB: 0 gives 1.0, 6 gives about 2.0 and -12 about 0.25. AudelinVolume is handed over in
// dB as it is.
void ApplyConfigToEngine(const TZorimvelConfig& C, TEngineSettings& S) {
  S.BankSelector = C.BankSelector;
  S.PreloadSf2 = C.PreloadSf2;
  S.JackDriverIndex = C.JackDriverIndex;
  // The index is tested again because C need not come from ReadConfig; a caller may have filled it
  // in itself.
  S.UseJack = C.UseJack && C.JackDriverIndex >= 0;
  S.UseAudelin = C.UseAudelin;
  S.AudelinVolumeDb = C.AudelinVolume;
  S.AlsaDevice = C.AudioOutputPort;
  S.NumAlsaBuffers = static_cast<uint16_t>(Clamp(C.NumBuffers, 1, 20));
  // The clamp keeps the table access within its five entries whatever C holds.
  S.BufferLengthMs = SmallBufferSizesMs[static_cast<size_t>(Clamp(C.SmallBufferSize, 0, 4))];
  S.ThreadPriority = static_cast<TThreadPriority>(Clamp(C.ThreadPriorityLevel, 0, 2));
  S.UseMultiCores = C.UseMultiCores;
  S.UseFilterNrpn = C.UseFilterNrpn;
  S.MaxPolyphony = C.MaxPolyphony;
  S.LVolLevel = C.LVolLevel;
  S.RVolLevel = C.RVolLevel;
  S.ReverbOn = C.ReverbOn;
  S.MidiPorts = C.MidiPorts;
  // 1.122018454 is 10^(1/20): one dB of amplitude.
  S.MasterGain.store(static_cast<float>(std::pow(1.122018454, C.OutputVolumeAdjustment)));
  // Percent becomes a factor: 100 gives 1.0 and the upper limit of 300 gives 3.0.
  S.VolLeft.store(static_cast<float>(C.LVolLevel) / 100.0f);
  S.VolRight.store(static_cast<float>(C.RVolLevel) / 100.0f);
}

void ApplyTracksToTable(const std::array<TTrackConfig, TrackCount>& Tracks,
                        std::array<TTrackInfo, TrackCount>& Table) {
  for (size_t i = 0; i < Tracks.size(); ++i) {
    const TTrackConfig& From = Tracks[i];
    TTrackInfo& To = Table[i];
    // The old preset pointer is cleared first, so it does not stay beside a bank and program it
    // was not chosen for.
    To.Preset.store(nullptr);
    To.Channel.store(From.Channel);
    // Default and current values start out equal. TracksFromTable later reads only the defaults
    // back.
    To.DefaultBank.store(From.Bank);
    To.Bank.store(From.Bank);
    To.DefaultProgram.store(From.Program);
    To.Program.store(From.Program);
    To.Playing.store(From.Playing);
    To.ProgramLocked.store(From.ProgramLocked);
  }
}

std::array<TTrackConfig, TrackCount> TracksFromTable(const std::array<TTrackInfo, TrackCount>& Table) {
  std::array<TTrackConfig, TrackCount> Tracks{};
  for (size_t i = 0; i < Tracks.size(); ++i) {
    Tracks[i].Channel = Table[i].Channel.load();
    // Saves the defaults and not Bank and Program, so a current value that differs from its
    // default does not reach the settings file.
    Tracks[i].Bank = Table[i].DefaultBank.load();
    Tracks[i].Program = Table[i].DefaultProgram.load();
    Tracks[i].Playing = Table[i].Playing.load();
    Tracks[i].ProgramLocked = Table[i].ProgramLocked.load();
  }
  return Tracks;
}

// Returns true only if both groups of keys were written. Each group opens the file by itself, so a
// failure in the first still leaves the second its chance. Keys written before a failure are not
// taken back.
bool WriteExitSettings(const std::string& Path, const TExitSettings& Exit) {
  // A run that could not create its configuration writes nothing anywhere.
  if (ConfigFailed) return false;
  bool Complete = true;
  try {
    TIniFile Ini(Path);
    Ini.WriteInteger(Options, "Form left", Exit.FormLeft);
    Ini.WriteInteger(Options, "Form top", Exit.FormTop);
    Ini.WriteBool("Reveeerb", "State", Exit.ReverbOn);
    Ini.WriteInteger("MReveerb", "Preset", Exit.ReverbPreset);
    Ini.WriteInteger(Options, "LVolLevel", Exit.LVolLevel);
    Ini.WriteInteger(Options, "RVolLevel", Exit.RVolLevel);
    Ini.WriteInteger(Options, "Num buffers", Exit.NumBuffers);
    for (int t = 1; t <= TrackCount; ++t)
      Ini.WriteString(Tracks, std::to_string(t), TrackValueText(Exit.Tracks[static_cast<size_t>(t - 1)]));
    // An empty slot deletes its key. An old value left in place would bring the plug-in back at
    // the next start.
    if (Exit.ReverbVst) Ini.WriteString(Files, "Reverb VST", EffectSlotText(*Exit.ReverbVst));
    else Ini.DeleteKey(Files, "Reverb VST");
    if (Exit.ChorusVst) Ini.WriteString(Files, "Chorus VST", EffectSlotText(*Exit.ChorusVst));
    else Ini.DeleteKey(Files, "Chorus VST");
  } catch (const std::exception&) {
    Complete = false;
  }
  try {
    TIniFile Ini(Path);
    Ini.WriteInteger(Options, "Language", Exit.Language);
    Ini.WriteBool(Options, "sync LR", Exit.SyncLR);
  } catch (const std::exception&) {
    Complete = false;
  }
  return Complete;
}

// Saves what the setup dialog's configuration holds and leaves the track, window and effect slot
// keys alone, which belong to WriteExitSettings. "Num buffers" is written by both, so the later
// call decides.
bool WriteSetupSettings(const std::string& Path, const TZorimvelConfig& C) {
  if (ConfigFailed) return false;
  try {
    // Changes are collected in memory and reach the file with UpdateFile below, so that call must
    // stay last.
    TIniFile Ini(Path, TIniAccess::Buffered);
    Ini.WriteInteger(Options, "AudioOutputPort", C.AudioOutputPort);
    // With a negative index the device name already in the file is kept.
    if (C.AudioOutputPort >= 0) Ini.WriteString(Options, "StdAudioDevice", C.StdAudioDevice);
    Ini.WriteInteger(Options, "Bank selector", C.BankSelector);
    Ini.WriteBool(Options, "Preload SF2", C.PreloadSf2);
    Ini.WriteInteger(Options, KeyJackDriverIndex, C.JackDriverIndex);
    Ini.WriteBool(Options, KeyUseJack, C.UseJack);
    Ini.WriteBool(Options, KeyUseAudelin, C.UseAudelin);
    Ini.WriteString(Options, KeyAudelinDevice, C.AudelinDevice);
    Ini.WriteInteger(Options, "Output volume adjustment", C.OutputVolumeAdjustment);
    Ini.WriteBool(Options, "Start up", C.StartUp);
    Ini.WriteBool(Options, "Show at Start up", C.ShowAtStartUp);
    Ini.WriteInteger(Options, "Max polpyphony", C.MaxPolyphony);
    Ini.WriteInteger(Options, "Num buffers", C.NumBuffers);
    Ini.WriteBool(Options, "Use multi cores", C.UseMultiCores);
    Ini.WriteBool(Options, "Use Filter NRPN", C.UseFilterNrpn);
    Ini.WriteInteger(Options, KeyAudelinVolume, C.AudelinVolume);
    Ini.WriteInteger(Options, "Small Buffer Size", C.SmallBufferSize);
    Ini.WriteInteger(Options, "Thread priority level", C.ThreadPriorityLevel);
    // This section is not erased first, so the modes of devices that are not connected now are
    // still there when they return.
    for (const TMidiInputPorts& Port : C.MidiPorts) Ini.WriteInteger(MidiInPorts, Port.Name, Port.Mode);
    // Folders are numbered without gaps: the readers stop at the first missing key.
    Ini.EraseSection(SoundFontFolders);
    // Key grows only for a folder that exists. With the second of three folders gone, the first
    // and third are saved as 1 and 2.
    int Key = 0;
    for (const std::string& Folder : C.SoundFontFolders)
      if (IsFolder(Folder)) Ini.WriteString(SoundFontFolders, std::to_string(++Key), Folder);
    Ini.UpdateFile();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Tries the configured file, then the bank beside the program, then the system's bank, and returns
// an empty text when none of them is a file. The configured value is not changed, so it works
// again once its file is back.
std::string ResolveDefaultSoundFont(const std::string& Configured, const std::string& ProgramFolder,
                                    const std::string& SystemBank) {
  if (!Configured.empty() && IsFile(Configured)) return Configured;
  const std::string Beside = WithSlash(ProgramFolder) + "GMGSx.sf2";
  // With an empty program folder Beside is a bare file name, which would be looked up in the
  // current directory.
  if (!ProgramFolder.empty() && IsFile(Beside)) return Beside;
  if (!SystemBank.empty() && IsFile(SystemBank)) return SystemBank;
  return {};
}

namespace {

// Has to name each [Options] key that ReadConfig reads or a writer saves. A key left out here is
// reported to the user as unknown although it works.
const std::vector<std::string>& KnownOptionKeys() {
  static const std::vector<std::string> Keys = {
      "AudioOutputPort", "StdAudioDevice", "Bank selector", "Preload SF2", KeyJackDriverIndex, KeyUseJack,
      KeyUseAudelin, KeyAudelinDevice, "MidiInputPort0", "Output volume adjustment", "LVolLevel", "RVolLevel",
      "Start up", "Show at Start up", "Form left", "Form top", "Max polpyphony", "Num buffers", "Hotkey 1",
      "Hotkey 2", "Use multi cores", "Use Filter NRPN", "Language", "sync LR", KeyAudelinVolume,
      "Small Buffer Size", "Thread priority level", "VST Folder", "Running", "Update server"};
  return Keys;
}

const std::vector<std::string>& KnownFileKeys() {
  static const std::vector<std::string> Keys = {"Default SoundFont", "Reverb VST", "Chorus VST",
                                                "Last version check 2", "Current version"};
  return Keys;
}

std::string Lower(std::string Text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 are where char is signed.
  for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Text;
}

// Edit distance without regard to case.
size_t Distance(const std::string& A0, const std::string& B0) {
  // Keeps a single row of the usual edit distance table. After round i, Row[j] is the cost of
  // turning the first i characters of A into the first j of B.
  const std::string A = Lower(A0), B = Lower(B0);
  std::vector<size_t> Row(B.size() + 1);
  for (size_t j = 0; j <= B.size(); ++j) Row[j] = j;
  for (size_t i = 1; i <= A.size(); ++i) {
    // Diagonal carries the value up and to the left, which the single row has already overwritten.
    // Above saves the old Row[j] for the next step for the same reason.
    size_t Diagonal = Row[0];
    Row[0] = i;
    for (size_t j = 1; j <= B.size(); ++j) {
      const size_t Above = Row[j];
      Row[j] = std::min({Row[j] + 1, Row[j - 1] + 1, Diagonal + (A[i - 1] == B[j - 1] ? 0 : 1)});
      Diagonal = Above;
    }
  }
  return Row[B.size()];
}

// The known name nearest to Name, when it is close enough to be what was meant.
std::string Nearest(const std::string& Name, const std::vector<std::string>& Known) {
  std::string Best;
  // One more than the largest distance accepted, since the test below is strict. A 10-letter name
  // may be off by 2 and a 20-letter name by 5. On a tie the earlier name in the list stays, and
  // with no match Best is empty.
  size_t BestDistance = std::max<size_t>(2, Name.size() / 4) + 1;
  for (const std::string& K : Known) {
    const size_t D = Distance(Name, K);
    if (D < BestDistance) Best = K, BestDistance = D;
  }
  return Best;
}

// Both limits are included, and a text that is no integer gives false.
bool IsNumber(const std::string& Text, int Low, int High) {
  const std::optional<int32_t> N = ParseIniInteger(Text);
  return N && *N >= Low && *N <= High;
}

// Sections of plug-in programs: the plug-in's file name, " Prog" and the program number.
bool IsPluginProgramSection(const std::string& Section) {
  // Searches from the end, so a file name that itself contains " Prog" still works. The marker is
  // 5 characters long: in "Foo.so Prog12" it starts at 6 and the digits at 11. At least one digit
  // must follow, and nothing but digits.
  const size_t At = Section.rfind(" Prog");
  return At != std::string::npos && At + 5 < Section.size() &&
         Section.find_first_not_of("0123456789", At + 5) == std::string::npos;
}

}  // namespace

// Returns one line of text for each entry that looks misspelled and changes nothing in the file.
// Section and key names are compared without regard to case. For "Max polyphony" it suggests "Max
// polpyphony", one letter away.
std::vector<std::string> UnknownConfigEntries(const TIniFile& Ini) {
  static const std::vector<std::string> FixedSections = {Options, Files, "Reveeerb", "MReveerb", "Keyboard",
                                                         "Crash report"};
  static const std::vector<std::string> FreeSections = {MidiInPorts, Tracks, SoundFontFolders, "Bank 0 Override",
                                                        "Bank 128 Override"};
  std::vector<std::string> Report;
  // Covers the fixed sections only. Each name in FixedSections needs a branch here, or all keys of
  // that section would be reported.
  auto KeysOf = [](const std::string& Section) -> std::vector<std::string> {
    const std::string S = Lower(Section);
    if (S == Lower(Options)) return KnownOptionKeys();
    if (S == Lower(Files)) return KnownFileKeys();
    if (S == "reveeerb") return {"State"};
    if (S == "mreveerb") return {"Preset"};
    if (S == "keyboard") return {"Velocity control"};
    if (S == "crash report")
      return {"SMTP server", "SMTP port", "SMTP user", "SMTP password", "Sender", "Recipient", "SMTP CA file"};
    return {};
  };
  // Suggestions draw on both lists, so [Track] is answered with [Tracks].
  std::vector<std::string> AllSections = FixedSections;
  AllSections.insert(AllSections.end(), FreeSections.begin(), FreeSections.end());
  for (const std::string& Section : Ini.ReadSections()) {
    const std::string S = Lower(Section);
    const bool Fixed = std::any_of(FixedSections.begin(), FixedSections.end(),
                                   [&](const std::string& K) { return Lower(K) == S; });
    const bool Free = std::any_of(FreeSections.begin(), FreeSections.end(),
                                  [&](const std::string& K) { return Lower(K) == S; }) ||
                      IsPluginProgramSection(Section);
    // Keys in these sections are device names, numbers or the like, so there is no list to compare
    // them with. Only the two numbered sections can be checked.
    if (Free) {
      // Tracks and folders are numbered; anything else there is never read.
      for (const std::string& Key : Ini.ReadSection(Section)) {
        if (S == Lower(Tracks) && !IsNumber(Key, 1, TrackCount))
          Report.push_back("unknown key '" + Key + "' in [" + Section + "]; the keys are 1 to 16");
        else if (S == Lower(SoundFontFolders) && !IsNumber(Key, 1, 1 << 30))
          Report.push_back("unknown key '" + Key + "' in [" + Section + "]; the keys are 1, 2, 3 ...");
      }
      continue;
    }
    // An unknown section gives a single line, and its keys are not looked at one by one.
    if (!Fixed) {
      const std::string Near = Nearest(Section, AllSections);
      Report.push_back("unknown section [" + Section + "]" + (Near.empty() ? "" : "; the section is [" + Near + "]"));
      continue;
    }
    const std::vector<std::string> Known = KeysOf(Section);
    for (const std::string& Key : Ini.ReadSection(Section)) {
      const bool Listed = std::any_of(Known.begin(), Known.end(), [&](const std::string& K) { return Lower(K) == Lower(Key); });
      if (Listed) continue;
      const std::string Near = Nearest(Key, Known);
      Report.push_back("unknown key '" + Key + "' in [" + Section + "]" + (Near.empty() ? "" : "; the key is '" + Near + "'"));
    }
  }
  return Report;
}

// Builds the whole text in memory and writes it in one go, with notes between the keys. An
// existing file at Path is replaced, not merged.
bool WriteCompleteConfig(const std::string& Path, const TZorimvelConfig& C) {
  auto B = [](bool Value) { return Value ? "1" : "0"; };
  std::string T;
  auto Line = [&T](const std::string& Text) { T += Text + "\n"; };
  // The key names written below must match those ReadConfig asks for. The notes also mention keys
  // by name, so they have to follow when a key is renamed.
  auto Key = [&T](const std::string& Name, const std::string& Value) { T += Name + "=" + Value + "\n"; };
  Line("; Zorimvel's settings. Lines starting with ; are notes and are kept. Booleans are 1 or 0.");
  Line("");
  Line("[Options]");
  Line("; The output. Use ASIO 1 plays through JACK (ASIOOutputPort 0 is the JACK server),");
  Line("; Use WASAPI 1 through Audelin (PulseAudio or PipeWire; WASAPI device names an endpoint,");
  Line("; empty for the default), both 0 through ALSA: AudioOutputPort is the device index");
  Line("; (zorimvel devices lists them) and StdAudioDevice, when set, the device by name.");
  Key(KeyUseJack, B(C.UseJack));
  Key(KeyJackDriverIndex, std::to_string(C.JackDriverIndex));
  Key(KeyUseAudelin, B(C.UseAudelin));
  Key(KeyAudelinDevice, C.AudelinDevice);
  Key(KeyAudelinVolume, std::to_string(C.AudelinVolume));
  Key("AudioOutputPort", std::to_string(C.AudioOutputPort));
  Key("StdAudioDevice", C.StdAudioDevice);
  Line("; ALSA latency: Num buffers blocks (1..20) of Small Buffer Size (0..4 for 10, 12, 15, 20, 30 ms).");
  Key("Num buffers", std::to_string(C.NumBuffers));
  Key("Small Buffer Size", std::to_string(C.SmallBufferSize));
  Line("; The engine: voices at most (Max polpyphony, up to 500), worker threads on every processor,");
  Line("; their priority (0 real-time, 1 high, 2 normal), bank select by CC0 (0) or CC32 (1),");
  Line("; filter changes through NRPN, sample data loaded when a preset is chosen (Preload SF2).");
  Key("Max polpyphony", std::to_string(C.MaxPolyphony));
  Key("Use multi cores", B(C.UseMultiCores));
  Key("Thread priority level", std::to_string(C.ThreadPriorityLevel));
  Key("Bank selector", std::to_string(C.BankSelector));
  Key("Use Filter NRPN", B(C.UseFilterNrpn));
  Key("Preload SF2", B(C.PreloadSf2));
  Line("; Levels: master trim in dB (-12..12), left and right volume in percent (0..300).");
  Key("Output volume adjustment", std::to_string(C.OutputVolumeAdjustment));
  Key("LVolLevel", std::to_string(C.LVolLevel));
  Key("RVolLevel", std::to_string(C.RVolLevel));
  Key("sync LR", B(C.SyncLR));
  Line("; The desktop program: start playing at start-up, show the window then, its place,");
  Line("; the language (1 English, 2 Italian, 3 Spanish, 4 German, 5 Chinese), the hotkeys with");
  Line("; Ctrl+Shift (key codes; 122 is F11), the last plug-in folder.");
  Key("Start up", B(C.StartUp));
  Key("Show at Start up", B(C.ShowAtStartUp));
  Key("Form left", std::to_string(C.FormLeft));
  Key("Form top", std::to_string(C.FormTop));
  Key("Language", std::to_string(C.Language));
  Key("Hotkey 1", std::to_string(C.Hotkey1));
  Key("Hotkey 2", std::to_string(C.Hotkey2));
  Key("VST Folder", C.VstFolder);
  Line("; The update check's server (HTTPS only; releases must carry the maker's signature).");
  Key("Update server", C.UpdateServer);
  Key("MidiInputPort0", std::to_string(C.MidiInputPort0));
  Key("Running", "1");
  Line("");
  Line("[Files]");
  Line("; The default bank (.sf2 or .dls). Effect slots: Reverb VST and Chorus VST hold");
  Line("; plug-in path|in use|mode|program.");
  Key("Default SoundFont", C.DefaultSoundFont);
  Key("Current version", C.CurrentVersion);
  Line("");
  Line("[MIDIInPorts]");
  Line("; One key per MIDI input device by its name (zorimvel devices lists them): -1 all channels,");
  Line("; 1..16 everything to that channel, 0 off. With none enabled, Zorimvel's own ports listen.");
  for (const TMidiInputPorts& Port : C.MidiPorts) Key(Port.Name, std::to_string(Port.Mode));
  Line("");
  Line("[Tracks]");
  Line("; Track n: MIDI channel (0..15), bank, program, playing (1) or muted (0), program locked (1).");
  // Uses the same text form as WriteExitSettings, so ReadTrackValue reads either.
  for (int t = 1; t <= TrackCount; ++t) Key(std::to_string(t), TrackValueText(C.Tracks[static_cast<size_t>(t - 1)]));
  Line("");
  Line("[SoundFont folders]");
  Line("; Folders searched for a bank:program missing from the default bank, as 1, 2, 3 ...");
  // Numbers the folders from 1 without a gap and without checking that they exist; ReadFolders
  // skips the missing ones when it reads them.
  for (size_t i = 0; i < C.SoundFontFolders.size(); ++i) Key(std::to_string(i + 1), C.SoundFontFolders[i]);
  Line("");
  Line("[Reveeerb]");
  Line("; The internal plate reverb on (1) or off (0).");
  Key("State", B(C.ReverbOn));
  Line("");
  Line("[MReveerb]");
  Line("; Its preset: 0 Subtle, 1 Cupboard, 2 Dark, 3 Club, 4 Stadium, 5 Ambient.");
  Key("Preset", std::to_string(C.ReverbPreset));
  Line("");
  Line("[Keyboard]");
  Line("; The on-screen keyboard's velocity: 0 from the mouse's height, 1 from the mouse wheel.");
  Key("Velocity control", std::to_string(C.KeyboardVelocityControl));
  Line("");
  Line("[Crash report]");
  Line("; Where \"Send error report\" mails a crash report (STARTTLS required; smtps://host for");
  Line("; TLS from the start). Empty: the report is saved where you choose instead.");
  // Written without values so that the user finds the names to fill in. They must agree with the
  // [Crash report] list in UnknownConfigEntries.
  for (const char* Name : {"SMTP server", "SMTP port", "SMTP user", "SMTP password", "Sender", "Recipient", "SMTP CA file"})
    Key(Name, "");
  std::FILE* File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr) return false;
  // A short count means that not all of the text was taken, for instance on a full disk.
  const bool Written = std::fwrite(T.data(), 1, T.size(), File) == T.size();
  // fclose stands first so that the file is closed even after a short write. It can fail by
  // itself, because buffered bytes may reach the disk only then.
  return std::fclose(File) == 0 && Written;
}
