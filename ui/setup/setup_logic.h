// The setup dialog's rules that need no window: the MIDI port grid, the latency kept
// across buffer sizes, the group-file test, the folder list's selection, where the
// plug-in dialog starts, the hotkey captions, the test tone and the output choice. The
// dialog calls these, and the tests drive them with small fixtures.
//
// Thread contract: the user interface thread, except TTestTone, which belongs to
// whichever single thread plays the tone.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_settings.h"

// One row of the port grid: the device's name and its mode (0 off, -1 all channels, 1..16).
struct TPortRow {
  std::string Name;
  int Mode = 0;
};

// The grid for Devices (in device order): a device keeps the mode of the entry of
// Current with the same name (compared without regard to case); any other starts off,
// except this program's own ports (names starting with "zorimvel"), which start on all
// channels.
std::vector<TPortRow> FillPortRows(const std::vector<std::string>& Devices,
                                   const std::vector<TMidiInputPorts>& Current);
// The port table after the grid: its rows in device order, then the entries of Previous
// for ports that are not plugged in now, so a keyboard plugged in again later finds its
// mode again instead of starting off.
std::vector<TMidiInputPorts> PortTableFromRows(const std::vector<TPortRow>& Rows,
                                               const std::vector<TMidiInputPorts>& Previous);
// "OFF", "Omni", "01".."16".
QString PortModeText(int Mode);
// The pick list's text back to a mode: "OFF" 0, "Omni" -1, else the number (0 when it is
// none or outside 1..16).
int PortModeFromText(const QString& Text);
// True when the two device lists differ (a port appeared, went away or was renamed).
bool PortListChanged(const std::vector<std::string>& Before, const std::vector<std::string>& Now);

// The latency slider after the buffer length changed from OldMs to NewMs: the total
// latency stays (integer division), so 6 blocks of 15 ms become 3 blocks of 30 ms.
int KeepLatency(int Position, int OldMs, int NewMs);

// A group file (".sfgrp") is complete when section "Bank 0" has non-empty keys "0".."127"
// and section "Bank 128" a non-empty key "0".
bool GroupFileComplete(const std::string& Path);
bool IsGroupFile(const std::string& Path);

// The entry selected after removing entry Removed from a list of Count entries: the one
// now at that index, or the new last one; -1 when the list became empty.
int SelectionAfterRemove(int Count, int Removed);

// The folder the plug-in dialog starts in: the first folder of VstPath (a ':' list, as
// $VST_PATH), else the folder of LastPlugin, else the first existing of Candidates.
std::string GetVstStartFolder(const std::string& VstPath, const std::string& LastPlugin,
                              const std::vector<std::string>& Candidates);
// ~/.vst, ~/.lxvst, /usr/local/lib/vst, /usr/lib/vst, /usr/lib/lxvst.
std::vector<std::string> DefaultVstFolders();

// Hotkeys are virtual-key codes: "A".."Z" (65..90) show their letter, F1..F12 (112..123)
// "F1".."F12"; every other key shows nothing and is refused.
QString HotkeyCaption(int VirtualKey);
// The virtual-key code of a Qt key, 0 for keys a hotkey cannot use.
int VirtualKeyFromQtKey(int QtKey);

// The test tone: sample n is round(sin(n / p) * 5000) with p starting at 24 and shrinking
// by 0.99999 after every sample, a tone rising slowly from about 292 Hz at 44100 Hz.
class TTestTone {
public:
  int16_t Next(double Gain = 1.0) noexcept;
  void Reset() noexcept {
    FPhase = 0;
    FPeriod = 24.0;
  }

private:
  int64_t FPhase = 0;
  double FPeriod = 24.0;
};

// The output volume factor of a slider position in dB (1.122018454 ^ dB).
double OutputVolumeFactor(int Db);

// The three output boxes act as one choice.
struct TOutputChoiceState {
  bool UseJack = false;
  bool UseAudelin = false;
  int JackDriver = -1;  // selected JACK entry, -1 none
  int DriverCount = 0;  // entries of the JACK list
  void ChooseJack(bool On);
  void ChooseAudelin(bool On);
  void ChooseAlsa();
  // Which output tab shows: 1 JACK, 2 Audelin, else 0 (ALSA).
  int Page() const { return UseJack ? 1 : (UseAudelin ? 2 : 0); }
  // What OK stores: JACK only with a selected entry.
  bool StoredUseJack() const { return UseJack && JackDriver >= 0; }
};
