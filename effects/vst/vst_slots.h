// Filling and clearing the two effect slots: a plug-in file opened, checked and put in a
// slot the way the program's setup does it, so every front end (setup dialog, command
// line, headless run) gets the same behaviour and the same messages.
#pragma once

#include <cstdint>
#include <string>

class TVSTPlugin;
class TVstChainEffect;

// The slot numbers: the first effect runs first.
constexpr uint16_t ChorusBus = 1;  // ChorusVst, "Chorus VST", the first effect
constexpr uint16_t ReverbBus = 0;  // ReverbVst, "Reverb VST", the second effect

// Opens FileName as a plug-in of this program's own bitness and puts it in slot Bus,
// replacing (and freeing) what the slot held. The plug-in gets inUse = InUse, Bus, and
// Instance = 1 ("Replace") when it has a replacing entry and Mode is nonzero, else 0;
// program Program is selected when it is 0 or more. An instrument is freed and "This VST
// is not an Effect but an Instrument! Cannot be used here" is shown; a plug-in that
// throws while opening shows "This VST could not be loaded!". Returns true when the slot
// holds the new plug-in. Needs fVSTHost. Thread: user interface, while no engine runs.
bool OpenEffectSlot(const std::string& FileName, bool InUse, uint16_t Bus, int32_t Mode, int32_t Program);

// Empties slot Bus: its plug-in leaves the slot and PluginList and is freed (closed and
// unloaded; an exception from the plug-in is swallowed). A running engine may go on: the
// slot is emptied first and the plug-in freed once the render thread's current call into
// the slot has returned (the caller waits at most that call). Thread: user interface.
void ClearEffectSlot(uint16_t Bus);

// The plug-in in slot Bus, or nullptr.
TVSTPlugin* EffectSlot(uint16_t Bus) noexcept;

// Slot Bus as an effect of the engine's chain (engine links ChorusVst, ReverbVst): it
// runs whatever plug-in the slot holds when the block comes, if that is in use. Output
// that is not a number or infinite is a failed block: it is silenced here, before it
// reaches the next slot or the 16-bit output (where infinity would be full-scale noise).
// Thread: the render thread runs it; the slot may be emptied while an engine runs
// (ClearEffectSlot).
TVstChainEffect& SlotEffect(uint16_t Bus) noexcept;
