// Which compiled modulators a voice gets: preset-level ones, note-on ones (velocity and
// key) and controller ones, each completed with the default modulators the bank did not
// override.
#include "banks/bank_model.h"

namespace {

constexpr uint8_t SourceVelocity = 2;
constexpr uint8_t SourceKey = 3;
// Bit 7 of Source1 marks a MIDI controller and the low seven bits hold its number: 129 is 0x80 +
// 1, the modulation wheel.
constexpr uint8_t SourceIsController = 0x80;

}  // namespace

// The collectors hand out the addresses of these defaults, so they need static storage. A bank's
// modulator replaces one by matching its destination, sources and curves; the amount is not
// compared, so an amount of 0 switches the default off.
const TCCModulator DefaultModVelToAttenuation{960, TGenerator::InitialAttenuation, 2, 5, 0, 0};
const TCCModulator DefaultModVelToFilterFc{-2400, TGenerator::InitialFilterFc, 2, 1, 0, 0};
const TCCModulator DefaultModWheelToVibrato{50, TGenerator::VibLfoToPitch, 129, 0, 0, 0};
const TCCModulator DefaultModPressureToVibrato{50, TGenerator::VibLfoToPitch, 13, 0, 0, 0};
const TCCModulator DefaultModPitchWheelToFineTune{12700, TGenerator::FineTune, 14, 2, 16, 0};

// These numbers have fixed MIDI roles, such as bank select (0), data entry (6) and RPN/NRPN
// selection (98 to 101); 32 to 63 are the low bytes of controllers 0 to 31, and 120 to 127 are
// channel mode messages.
bool IsReservedController(int Controller) noexcept {
  switch (Controller) {
    case 0: case 5: case 6: case 7: case 8: case 10: case 11: case 65: case 84:
    case 98: case 99: case 100: case 101:
      return true;
    default:
      return (Controller >= 32 && Controller <= 63) || (Controller >= 120 && Controller <= 127);
  }
}

// On false, Amount keeps what the caller put there.
bool GetLayerGenerator(const RPresetLayersData& Layer, int G, genAmountType& Amount) noexcept {
  if (G < 0 || G >= GeneratorCount) return false;
  const sfInstGenListX& Slot = Layer.pgens[static_cast<size_t>(G)];
  if (Slot.defined) {
    // The slot is packed, so its amount may sit at an odd address: it is read as a plain
    // value (which the compiler loads unaligned), never bound to a reference.
    Amount.wAmount = Slot.genAmount.wAmount;
    return true;
  }
  // An unset range means the full span, so callers get true for these two even when the zone
  // defines neither.
  if (G == TGenerator::KeyRange || G == TGenerator::VelRange) {
    Amount.ranges = {0, 127};
    return true;
  }
  return false;
}

// List receives pointers into both zones' arrays, so those arrays must stay alive and unresized
// while it is used. The layer's own entries precede the global ones.
void CollectPresetModulators(const RPresetLayersData& Layer, std::vector<const TCCModulator*>& List,
                             const RPresetLayersData& GlobalLayer) {
  List.clear();
  for (const RPresetLayersData* Zone : {&Layer, &GlobalLayer}) {
    for (const TCCModulator& M : Zone->CCModulatorArray) {
      if (!IsReservedController(M.GenOp)) List.push_back(&M);
    }
  }
}

int CollectNoteModulators(const RInstGenList& Split, std::vector<const TCCModulator*>& List,
                          const RInstGenList& GlobalSplit) {
  List.clear();
  bool HasVelToAttenuation = false;
  bool HasVelToFilter = false;
  for (const RInstGenList* Zone : {&Split, &GlobalSplit}) {
    for (const TCCModulator& M : Zone->CCModulatorArray) {
      if (M.Source1 != SourceVelocity && M.Source1 != SourceKey) continue;
      List.push_back(&M);
      // Key modulators are collected but can't override a velocity default.
      if (M.Source1 != SourceVelocity) continue;
      if (M.GenOp == TGenerator::InitialAttenuation && M.Curve1 == 5 && M.Source2 == 0 && M.Curve2 == 0)
        HasVelToAttenuation = true;
      if (M.GenOp == TGenerator::InitialFilterFc && M.Curve1 == 1) HasVelToFilter = true;
    }
  }
  if (!HasVelToAttenuation) List.push_back(&DefaultModVelToAttenuation);
  if (!HasVelToFilter) List.push_back(&DefaultModVelToFilterFc);
  return static_cast<int>(List.size());
}

int CollectControllerModulators(const RInstGenList& Split, std::vector<const TCCModulator*>& List,
                                const RInstGenList& GlobalSplit) {
  List.clear();
  for (const RInstGenList* Zone : {&Split, &GlobalSplit}) {
    for (const TCCModulator& M : Zone->CCModulatorArray) {
      // The flag is tested first because a plain source such as 10 would otherwise pass for
      // controller 10. Source 135 gives 7 and is dropped; 129 gives 1 and stays.
      if ((M.Source1 & SourceIsController) != 0 && IsReservedController(M.Source1 & 0x7F)) continue;
      List.push_back(&M);
    }
  }
  // Fixing the count here compares each default with the bank's modulators alone, not with
  // defaults appended by earlier passes.
  const size_t Collected = List.size();
  for (const TCCModulator* Default :
       {&DefaultModWheelToVibrato, &DefaultModPressureToVibrato, &DefaultModPitchWheelToFineTune}) {
    bool Overridden = false;
    for (size_t I = 0; I < Collected; ++I) {
      const TCCModulator& M = *List[I];
      if (M.GenOp == Default->GenOp && M.Source1 == Default->Source1 && M.Curve1 == Default->Curve1 &&
          M.Source2 == Default->Source2 && M.Curve2 == Default->Curve2) {
        Overridden = true;
      }
    }
    if (!Overridden) List.push_back(Default);
  }
  return static_cast<int>(List.size());
}
