/*
 * Turns the setup dialog's inputs into plain values: port names and modes, slider positions,
 * folders, key codes and tone samples. Most functions depend only on their arguments; the
 * group-file check and the folder search also read the file system, and the default folders come
 * from HOME. State between calls exists just in the test tone, whose phase and period advance with
 * each sample, and in the output choice, whose methods change flags and driver index together.
 */
#include "ui/setup/setup_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/ini_file.h"

namespace {

bool SameNameIgnoringCase(const std::string& A, const std::string& B) {
  // Both names are decoded as UTF-8 first, so case is also ignored for letters outside ASCII.
  return QString::fromStdString(A).compare(QString::fromStdString(B), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::vector<TPortRow> FillPortRows(const std::vector<std::string>& Devices,
                                   const std::vector<TMidiInputPorts>& Current) {
  std::vector<TPortRow> Rows;
  Rows.reserve(Devices.size());
  for (const std::string& Name : Devices) {
    TPortRow Row{Name, 0};
    if (QString::fromStdString(Name).startsWith("zorimvel", Qt::CaseInsensitive)) Row.Mode = -1;
    // The first match wins and replaces the default set above, so a stored 0 keeps even this
    // program's own port off.
    for (const TMidiInputPorts& Port : Current)
      if (SameNameIgnoringCase(Port.Name, Name)) {
        Row.Mode = Port.Mode;
        break;
      }
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

std::vector<TMidiInputPorts> PortTableFromRows(const std::vector<TPortRow>& Rows,
                                               const std::vector<TMidiInputPorts>& Previous) {
  std::vector<TMidiInputPorts> Table;
  for (const TPortRow& Row : Rows) Table.push_back(TMidiInputPorts{Row.Name, Row.Mode});
  for (const TMidiInputPorts& Port : Previous) {
    bool Present = false;
    // Table grows during the outer loop, so entries of Previous that differ only in case are added
    // once, the earliest one staying.
    for (const TMidiInputPorts& Entry : Table) Present = Present || SameNameIgnoringCase(Entry.Name, Port.Name);
    if (!Present) Table.push_back(Port);
  }
  return Table;
}

QString PortModeText(int Mode) {
  if (Mode == -1) return QStringLiteral("Omni");
  if (Mode >= 1 && Mode <= 16) return QStringLiteral("%1").arg(Mode, 2, 10, QChar('0'));
  return QStringLiteral("OFF");
}

int PortModeFromText(const QString& Text) {
  if (Text == "OFF") return 0;
  if (Text == "Omni") return -1;
  bool Ok = false;
  const int Channel = Text.toInt(&Ok);
  return Ok && Channel >= 1 && Channel <= 16 ? Channel : 0;
}

bool PortListChanged(const std::vector<std::string>& Before, const std::vector<std::string>& Now) {
  // Order and letter case count here, unlike in the name matching above.
  return Before != Now;
}

int KeepLatency(int Position, int OldMs, int NewMs) {
  if (NewMs <= 0) return Position;
  // Multiplying first keeps precision, and the division truncates: 5 blocks of 15 ms become 75 /
  // 20 = 3 blocks of 20 ms, and 1 block of 15 ms becomes 0 at 30 ms.
  return Position * OldMs / NewMs;
}

bool IsGroupFile(const std::string& Path) {
  return QString::fromStdString(std::filesystem::path(Path).extension().string()).compare(".sfgrp", Qt::CaseInsensitive) == 0;
}

bool GroupFileComplete(const std::string& Path) {
  if (!std::filesystem::is_regular_file(Path)) return false;
  const TIniFile Ini(Path);
  for (int Program = 0; Program < 128; ++Program)
    if (Ini.ReadString("Bank 0", std::to_string(Program), "").empty()) return false;
  return !Ini.ReadString("Bank 128", "0", "").empty();
}

int SelectionAfterRemove(int Count, int Removed) {
  const int Left = Count - 1;
  if (Left <= 0) return -1;
  // With Count 3, removing entry 0 selects 0 again, while removing entry 2 selects 1.
  return Removed < Left ? Removed : Left - 1;
}

std::string GetVstStartFolder(const std::string& VstPath, const std::string& LastPlugin,
                              const std::vector<std::string>& Candidates) {
  // Without a ':' find gives npos and the whole string is taken; a leading ':' gives an empty
  // entry, which falls through to the plug-in's folder.
  const std::string First = VstPath.substr(0, VstPath.find(':'));
  if (!First.empty() && std::filesystem::is_directory(First)) return First;
  if (!LastPlugin.empty()) {
    const std::string Folder = std::filesystem::path(LastPlugin).parent_path().string();
    if (!Folder.empty() && std::filesystem::is_directory(Folder)) return Folder;
  }
  for (const std::string& Folder : Candidates)
    if (std::filesystem::is_directory(Folder)) return Folder;
  return {};
}

std::vector<std::string> DefaultVstFolders() {
  std::vector<std::string> Folders;
  if (const char* Home = std::getenv("HOME"); Home != nullptr && *Home != '\0') {
    Folders.push_back(std::string(Home) + "/.vst");
    Folders.push_back(std::string(Home) + "/.lxvst");
  }
  for (const char* F : {"/usr/local/lib/vst", "/usr/lib/vst", "/usr/lib/lxvst"}) Folders.emplace_back(F);
  return Folders;
}

QString HotkeyCaption(int VirtualKey) {
  if (VirtualKey >= 'A' && VirtualKey <= 'Z') return QString(QChar(VirtualKey));
  if (VirtualKey >= 112 && VirtualKey <= 123) return QStringLiteral("F%1").arg(VirtualKey - 111);
  return {};
}

int VirtualKeyFromQtKey(int QtKey) {
  if (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) return QtKey;  // the same codes
  if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F12) return 112 + (QtKey - Qt::Key_F1);
  return 0;
}

int16_t TTestTone::Next(double Gain) noexcept {
  // The quotient is in radians, so one cycle starts near 2 * pi * 24 = 151 samples.
  const double Value = std::nearbyint(std::sin(static_cast<double>(FPhase) / FPeriod) * 5000.0 * Gain);
  ++FPhase;
  FPeriod *= 0.99999;
  // Clamping comes before the cast because converting an out-of-range double to int16_t is
  // undefined; a Gain above about 6.5 reaches the limits.
  return static_cast<int16_t>(std::clamp(Value, -32768.0, 32767.0));
}

// The base is 10^(1/20), so 0 gives 1, 6 about 2 and -6 about 0.5.
double OutputVolumeFactor(int Db) { return std::pow(1.122018454, Db); }

void TOutputChoiceState::ChooseJack(bool On) {
  UseJack = On;
  if (On) {
    UseAudelin = false;
    // With an empty list the index stays -1, so the JACK page shows but StoredUseJack is false.
    if (JackDriver < 0 && DriverCount > 0) JackDriver = 0;
  }
}

void TOutputChoiceState::ChooseAudelin(bool On) {
  // The JACK selection is dropped even when On is false, which leaves ALSA as the choice.
  JackDriver = -1;
  UseJack = false;
  UseAudelin = On;
}

void TOutputChoiceState::ChooseAlsa() {
  UseJack = false;
  UseAudelin = false;
  JackDriver = -1;
}
