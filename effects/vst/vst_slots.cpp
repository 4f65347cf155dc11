// The two effect slots (see vst_slots.h).
#include "effects/vst/vst_slots.h"

#include <memory>

#include "effects/vst/vst_plugin.h"
#include "platform/log.h"
#include "platform/message_sink.h"

namespace {

std::atomic<TVSTPlugin*>& SlotOf(uint16_t Bus) noexcept { return Bus == ChorusBus ? ChorusVst : ReverbVst; }

}  // namespace

TVSTPlugin* EffectSlot(uint16_t Bus) noexcept { return SlotOf(Bus).load(); }

void ClearEffectSlot(uint16_t Bus) {
  TVSTPlugin* Plugin = SlotOf(Bus).exchange(nullptr);
  if (Plugin == nullptr) return;
  try {
    delete Plugin;  // leaves PluginList in its destructor
  } catch (...) {
  }
}

bool OpenEffectSlot(const std::string& FileName, bool InUse, uint16_t Bus, int32_t Mode, int32_t Program) {
  TLogScope Scope("OpenEffectSlot");
  if (fVSTHost == nullptr) return false;
  ClearEffectSlot(Bus);
  auto Plugin = std::make_unique<TVSTPlugin>();
  try {
    if (!Plugin->Open(FileName, HostDLLType)) return false;
    if (Plugin->isSynth) {
      Plugin.reset();
      ShowError("This VST is not an Effect but an Instrument! Cannot be used here");
      return false;
    }
    Plugin->Bus = Bus;
    Plugin->Instance = Plugin->CanReplacing && Mode != 0 ? 1 : 0;
    if (Program >= 0) Plugin->SetProgram(Program);
    Plugin->inUse.store(InUse);
  } catch (...) {
    try {
      Plugin.reset();
    } catch (...) {
    }
    ShowError("This VST could not be loaded!");
    return false;
  }
  SlotOf(Bus).store(Plugin.release());
  return true;
}
