/*
 * Feeds raw bytes to the MIDI, configuration and VST file readers and returns a sentence for the
 * first broken promise; a MIDI or VST file refused with an expected exception counts as a pass.
 * MIDI data is parsed from memory, settings go through a scratch file, and VST data is streamed
 * into a plug-in. The scratch folder, the silent message sink and the plug-in are set up on first
 * use and kept, so the plug-in carries its state from one input to the next. The seed functions
 * supply well-formed starting inputs.
 */
#include "tests/support/fuzz/reader_exercise.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <span>
#include <sstream>

#include "app/config.h"
#include "app/ini_file.h"
#include "app/midi_file.h"
#include "effects/vst/vst_host.h"
#include "effects/vst/vst_plugin.h"
#include "platform/message_sink.h"
#include "tests/support/bank_exercise.h"
#include "tests/support/midi_writer.h"
#include "tests/support/riff_bytes.h"

namespace {

// One scratch folder per process, in RAM when the system has /dev/shm.
const std::string& ScratchFolder() {
  // The initializer runs once, on the first call. The process id in the name keeps fuzzers running
  // side by side from overwriting each other's files.
  static const std::string Folder = [] {
    const std::filesystem::path Base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    const std::filesystem::path Path = Base / ("zorimvel-fuzz-readers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Path);
    return Path.string();
  }();
  return Folder;
}

void Silence() {
  static TSilentMessageSink Silent;
  // Installing the sink is the initializer of a static, so it happens on the first call only; a
  // sink set by other code afterwards is not replaced again. Silent is static as well because the
  // installed pointer outlives this call.
  static TMessageSink* Previous [[maybe_unused]] = SetMessageSink(&Silent);
}

std::vector<uint8_t> Bytes(const std::string& Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }

}  // namespace

std::string ExerciseMidiFile(const uint8_t* Data, size_t Size) {
  TMidiFile Song;
  try {
    Song = ParseMidiFile(std::span<const uint8_t>(Data, Size));
  } catch (const TMidiFileError&) {
    return {};  // refusing a malformed file is the reader's job
  }
  // The finite check is needed besides the sign check, since NaN < 0 is false and would pass.
  if (!std::isfinite(Song.Duration) || Song.Duration < 0) return "the duration is " + std::to_string(Song.Duration);
  // Starting at 0 makes an event with a negative time count as out of order.
  double Previous = 0;
  for (const TMidiFileEvent& E : Song.Events) {
    if (!std::isfinite(E.Time) || E.Time < Previous) return "events out of time order";
    // The small tolerance lets an event on the very end pass when rounding puts it a hair above
    // the duration.
    if (E.Time > Song.Duration + 1e-9) return "an event after the song's end";
    // Statuses 0x80 to 0xEF are the channel messages; system messages from 0xF0 up must not reach
    // the event list.
    if (E.Status < 0x80 || E.Status > 0xEF || E.Data1 > 127 || E.Data2 > 127) return "a malformed channel message";
    Previous = E.Time;
  }
  return {};
}

std::string ExerciseConfigFile(const uint8_t* Data, size_t Size) {
  Silence();
  const std::string Path = ScratchFolder() + "/zorimvel.ini";
  WriteBytes(Path, std::vector<uint8_t>(Data, Data + Size));
  TIniFile Ini(Path, TIniAccess::Buffered);
  const TZorimvelConfig Config = ReadConfig(Ini, TConfigReadContext{});
  if (Config.MaxPolyphony > 500) return "polyphony above 500";
  if (Config.BankSelector > 1) return "bank selector above 1";
  if (Config.Language < 1 || Config.Language > 5) return "language outside 1..5";
  if (Config.SmallBufferSize < 0 || Config.SmallBufferSize > 4) return "buffer size item outside 0..4";
  // Saving must keep what it does not touch: a file written back reads back the same.
  const std::string Once = Ini.Text();
  WriteBytes(Path, Bytes(Once));
  const TIniFile Again(Path, TIniAccess::Buffered);
  if (Again.Text() != Once) return "the file changes when it is saved again";
  // WriteSetupSettings saving over it, and the settings read back from that.
  if (WriteSetupSettings(Path, Config)) {
    const TZorimvelConfig Back = ReadConfig(TIniFile(Path, TIniAccess::Buffered), TConfigReadContext{});
    if (Back.MaxPolyphony != Config.MaxPolyphony || Back.DefaultSoundFont != Config.DefaultSoundFont)
      return "settings saved by the setup dialog read back differently";
  }
  return {};
}

namespace {

// The plug-in stays loaded for the whole run: opening a shared object per input would
// measure the loader, not the reader.
TVSTPlugin* TestPlugin(const std::string& PluginPath) {
  static TfVSTHost* Host = nullptr;
  static TVSTPlugin* Plugin = nullptr;
  if (Plugin == nullptr) {
    Silence();
    Host = new TfVSTHost();
    Host->SetDefaults();
    Plugin = new TVSTPlugin();
    if (!Plugin->Open(PluginPath, TINVALID)) {
      delete Plugin;
      Plugin = nullptr;
    }
  }
  return Plugin;
}

}  // namespace

std::string ExerciseVstFile(const uint8_t* Data, size_t Size, const std::string& PluginPath) {
  TVSTPlugin* Plugin = TestPlugin(PluginPath);
  if (Plugin == nullptr) return "the test plug-in " + PluginPath + " did not open";
  // Built with an explicit size, so zero bytes in the data do not cut it short.
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  for (const bool Bank : {false, true}) {
    // Both loaders get the same bytes, each from a fresh stream, because the first one leaves its
    // stream read or failed.
    std::istringstream In(Text);
    try {
      if (Bank)
        Plugin->LoadBank(In);
      else
        Plugin->LoadPreset(In);
    } catch (const std::exception&) {
      // A file that ends early is refused with an exception the caller reports.
    }
    // Checked after a refused file too: a load that breaks off halfway must still leave a valid
    // program selected.
    const int32_t Program = Plugin->GetProgram();
    if (Program < 0 || Program >= Plugin->numPrograms()) return "program " + std::to_string(Program) + " selected";
  }
  return {};
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> MidiFuzzSeeds() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Seeds;
  TMidiWriter Song(480);
  // At 480 ticks per quarter note, the 960 ticks are two quarters, one second at tempo 120, so the
  // tempo changes while the song is under way.
  Song.AddTrack().Tempo(120).TrackName("conductor").Wait(960).Tempo(90);
  TMidiTrackWriter& T = Song.AddTrack();
  T.Program(0, 0, 5).Controller(0, 7, 100).Note(0, 60, 100, 480).Wait(240).PitchWheel(0, 1000);
  T.Note(9, 36, 90, 120).KeyPressure(0, 60, 30).ChannelPressure(0, 40).SysEx({0x7E, 0x7F, 0x09, 0x01, 0xF7});
  Seeds.emplace_back("format1.mid", Song.Bytes());
  // The same tracks are written out a second time with only this flag changed.
  Song.RunningStatus = true;
  Seeds.emplace_back("running-status.mid", Song.Bytes());
  TMidiWriter Zero(96, 0);
  Zero.AddTrack().Note(0, 64, 80, 96).Wait(96).Note(0, 67, 80, 96);
  Seeds.emplace_back("format0.mid", Zero.Bytes());
  // The high byte 0xE7 is -25 as a signed byte and the low byte 0x28 is 40, so the 1000 ticks
  // below last one second.
  TMidiWriter Smpte(static_cast<uint16_t>(0xE728));  // 25 frames per second, 40 ticks per frame
  Smpte.AddTrack().Note(1, 50, 70, 1000);
  Seeds.emplace_back("smpte.mid", Smpte.Bytes());
  return Seeds;
}

// The first text ends its lines with CR LF and the others with LF alone; the last adds doubled
// brackets and spaces around a key and its value.
std::vector<std::pair<std::string, std::vector<uint8_t>>> ConfigFuzzSeeds() {
  return {
      {"options.ini", Bytes("[Options]\r\nMax polpyphony=120\r\nBank selector=1\r\nOutput volume adjustment=-3\r\n"
                            "Small Buffer Size=4\r\nLanguage=2\r\nLVolLevel=80\r\n")},
      {"files.ini", Bytes("; comment\n[Files]\nDefault SoundFont=/usr/share/sounds/sf2/TimGM6mb.sf2\n"
                          "Reverb VST=/tmp/fx.so\n[Tracks]\nTrack1=0,0,1,0\nTrack10=128,0,1,9\n")},
      {"ports.ini", Bytes("[MIDIInPorts]\nZorimvel Port 1=-1\nOther=3\n[[x]]\nA = 1 \n[Bank 0 Override]\nDisabled=1\n")},
  };
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> VstFileFuzzSeeds(const std::string& PluginPath) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Seeds;
  TVSTPlugin* Plugin = TestPlugin(PluginPath);
  if (Plugin == nullptr) return Seeds;
  // Selected before saving, so both seeds are taken with program 1 current. The shared plug-in
  // stays on it for later calls.
  Plugin->SetProgram(1);
  std::stringstream Preset, Bank;
  Plugin->SavePreset(Preset);
  Plugin->SaveBank(Bank);
  Seeds.emplace_back("preset.fxp", Bytes(Preset.str()));
  Seeds.emplace_back("bank.fxb", Bytes(Bank.str()));
  return Seeds;
}
