/*
 * Turns stored override entries into records and back, and resolves a requested bank and program
 * to its replacement. ReadOverrideEntry leaves DefPreset alone, and that field must hold the
 * requested program before FindPresetOverride can match the record. Edits take effect only once
 * PublishPresetOverrides has copied the set and switched InForce, which LookupPresetOverride reads
 * afresh on each call.
 */
#include "banks/preset_overrides.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

const std::array<TDrumKit, DrumKitOverrideCount> DrumKitTable = {{
    {0, "Standard 1"},
    {1, "Standard 2"},
    {7, "Room 1"},
    {8, "Room 2"},
    {16, "Power"},
    {24, "Electronic"},
    {25, "TR-909"},
    {26, "Dance"},
    {32, "Jazz"},
    {40, "Brush"},
    {48, "Orchestra"},
    {49, "Ethnic"},
    {50, "Kick & Snare"},
    {56, "SFX"},
    {57, "Rythm FX"},
    {127, "CM 64/32"},
}};

std::atomic<bool> OverridesChanged{false};

namespace {

const TPresetOverrideSet EmptySet{};
// Never null: it starts at EmptySet, so a lookup before the first publish finds only undefined
// records.
std::atomic<const TPresetOverrideSet*> InForce{&EmptySet};
// Writers only: the lookup never takes it.
std::mutex PublishLock;
// Growing the vector moves the pointers, not the sets, so addresses held by InForce and by readers
// stay valid.
std::vector<std::unique_ptr<const TPresetOverrideSet>> Published;

// Whole decimal number, optional sign, nothing else.
bool WholeNumber(std::string_view Text, int& Value) {
  // from_chars accepts a minus sign but no plus.
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  const char* End = Text.data() + Text.size();
  const auto [Ptr, Error] = std::from_chars(Text.data(), End, Value);
  return !Text.empty() && Error == std::errc() && Ptr == End;
}

}  // namespace

const TPresetOverrideSet& CurrentPresetOverrides() noexcept { return *InForce.load(std::memory_order_acquire); }

void PublishPresetOverrides(const TPresetOverrideSet& Set) {
  std::lock_guard<std::mutex> Guard(PublishLock);
  Published.push_back(std::make_unique<const TPresetOverrideSet>(Set));
  // The release store pairs with the acquire load in CurrentPresetOverrides: a reader that sees
  // the new pointer also sees the filled set.
  InForce.store(Published.back().get(), std::memory_order_release);
}

float OverrideVolumeFromDecibels(int Decibels) noexcept {
  // -6 gives about 0.501 and 20 gives 10.0; 40 would give 100 and is capped.
  return static_cast<float>(std::min(std::pow(10.0, Decibels / 20.0), 10.0));
}

TOverrideEntry ReadOverrideEntry(std::string_view Value, TSF2Override& R, std::string& Why) {
  std::vector<std::string_view> Pieces;
  // Empty pieces are dropped, so "path||000:005" counts as two pieces and is NotEntry.
  while (!Value.empty()) {
    const size_t Bar = Value.find('|');
    const std::string_view Piece = Value.substr(0, Bar);
    if (!Piece.empty()) Pieces.push_back(Piece);
    if (Bar == std::string_view::npos) break;
    Value.remove_prefix(Bar + 1);
  }
  if (Pieces.size() < 3) {
    Why = Pieces.empty() ? "empty" : "fewer than three pieces";
    return TOverrideEntry::NotEntry;
  }
  std::error_code Error;
  if (!std::filesystem::exists(std::filesystem::path(Pieces[0]), Error)) {
    Why = "no bank file \"" + std::string(Pieces[0]) + "\"";
    return TOverrideEntry::NotEntry;
  }
  // Bank and program are the first and the last three characters ("000:005").
  const std::string_view Numbers = Pieces[2];
  int Bank = 0;
  int Program = 0;
  // For "128:016" Tail is 4, which selects "016"; a piece of three characters or fewer uses 0, as
  // the unsigned subtraction could wrap.
  const size_t Tail = Numbers.size() > 3 ? Numbers.size() - 3 : 0;
  if (!WholeNumber(Numbers.substr(0, 3), Bank) || !WholeNumber(Numbers.substr(Tail), Program)) {
    Why = "\"" + std::string(Numbers) + "\" is not a bank:program pair";
    return TOverrideEntry::Malformed;
  }
  // R is first written here, so a rejected entry leaves the caller's record unchanged.
  R.FileName = std::string(Pieces[0]);
  R.PrstName = std::string(Pieces[1]);
  R.Defined = true;
  R.AltBank = static_cast<uint8_t>(Bank & 0xFF);
  R.AltPreset = static_cast<uint8_t>(Program & 0xFF);
  int Decibels = 0;
  // An unreadable level counts as 0 dB, a factor of 1.0.
  if (Pieces.size() == 4 && !WholeNumber(Pieces[3], Decibels)) Decibels = 0;
  R.Volume = Pieces.size() == 4 ? OverrideVolumeFromDecibels(Decibels) : 1.0f;
  return TOverrideEntry::Valid;
}

std::string FormatOverrideEntry(const TSF2Override& R) {
  char Numbers[16];
  // Zero padding to three digits matters because ReadOverrideEntry cuts the numbers out by
  // position.
  std::snprintf(Numbers, sizeof Numbers, "%.3d:%.3d", R.AltBank, R.AltPreset);
  std::string Value = R.FileName + "|" + R.PrstName + "|" + Numbers;
  // A silent record (a level below what a float holds) keeps a level that reads back as
  // silent rather than turning into an error.
  const double Decibels = 20.0 * std::log10(std::max(static_cast<double>(R.Volume), 1e-30));
  const long Whole = std::lround(Decibels);
  // 0.5 is about -6.02 dB and is stored as "|-6"; 0.98 rounds to 0, gets no level and reads back
  // as 1.0.
  if (R.Volume != 1.0f && Whole != 0) Value += "|" + std::to_string(Whole);
  return Value;
}

const TSF2Override* FindPresetOverride(const TPresetOverrideSet& Set, int Bank, int Program) noexcept {
  if (Set.OverridesDisabled) return nullptr;
  if (Bank == 0) {
    if (Program < 0 || Program >= MelodicOverrideCount) return nullptr;
    const TSF2Override& R = Set.MelodicOverrides[static_cast<size_t>(Program)];
    // The slot alone is not enough: a record whose DefPreset differs from its index is ignored.
    return R.Defined && R.DefPreset == Program ? &R : nullptr;
  }
  if (Bank == 128) {
    // Kit programs are sparse, so the slots are searched and the first match wins.
    for (const TSF2Override& R : Set.DrumKitOverrides)
      if (R.Defined && R.DefPreset == Program) return &R;
  }
  return nullptr;
}

void LookupPresetOverride(uint16_t& Bank, uint16_t& Program, float& Volume, std::string& FileName) {
  const TSF2Override* R = FindPresetOverride(CurrentPresetOverrides(), Bank, Program);
  if (R == nullptr) return;
  // The request is overwritten, so a second call with the same variables would look up the
  // replacement's own numbers.
  Bank = R->AltBank;
  Program = R->AltPreset;
  Volume = R->Volume;
  FileName.assign(R->FileName);
}
