/*
 * Turns --fx1, --fx2 and their program options into loaded plug-ins for one command-line run.
 * ParseVstEffectOption handles one option at a time, VstEffectOptionsComplete checks the pairs
 * once the whole line has been read, and TCliVstEffects then opens the plug-ins. The slots are
 * reached by bus number and are not members of the object, so the destructor has to empty them
 * itself.
 */
#include "app/cli_vst_effects.h"

#include <cstdio>
#include <cstdlib>

#include "effects/vst/vst_host.h"
#include "effects/vst/vst_plugin.h"
#include "effects/vst/vst_slots.h"

const char* const VstEffectUsage = "[--fx1 PLUGIN.so [--fx1-program N]] [--fx2 PLUGIN.so [--fx2-program N]]";

namespace {

bool ParseProgram(const char* Text, int32_t& Program) {
  // End tells how far strtol got: "12x" stops at the x and an empty text does not move it at all,
  // so both are refused. A number too big for long comes back as the largest long and fails the
  // 9999 test.
  char* End = nullptr;
  const long V = std::strtol(Text, &End, 10);
  if (End == Text || *End != '\0' || V < 0 || V > 9999) return false;
  Program = static_cast<int32_t>(V);
  return true;
}

}  // namespace

TVstOptionParse ParseVstEffectOption(int argc, char** argv, int& i, TVstEffectOptions& Options,
                                     std::string& Error) {
  const std::string A = argv[i];
  std::string* File = A == "--fx1" ? &Options.Fx1 : A == "--fx2" ? &Options.Fx2 : nullptr;
  int32_t* Program = A == "--fx1-program" ? &Options.Fx1Program : A == "--fx2-program" ? &Options.Fx2Program : nullptr;
  if (File == nullptr && Program == nullptr) return TVstOptionParse::NotMine;
  if (i + 1 >= argc) {
    Error = A + (File != nullptr ? " takes a plug-in file" : " takes a program number");
    return TVstOptionParse::Invalid;
  }
  // Leaves i on the value, so the caller's loop must still step on by one to reach the next
  // option.
  const char* Value = argv[++i];
  if (File != nullptr) {
    *File = Value;
  } else if (!ParseProgram(Value, *Program)) {
    Error = A + " takes a program number 0..9999";
    return TVstOptionParse::Invalid;
  }
  return TVstOptionParse::Taken;
}

bool VstEffectOptionsComplete(const TVstEffectOptions& Options, std::string& Error) {
  // A program for a slot without a plug-in would be ignored without a word.
  if (Options.Fx1Program >= 0 && Options.Fx1.empty()) {
    Error = "--fx1-program needs --fx1 PLUGIN.so";
    return false;
  }
  if (Options.Fx2Program >= 0 && Options.Fx2.empty()) {
    Error = "--fx2-program needs --fx2 PLUGIN.so";
    return false;
  }
  return true;
}

TCliVstEffects::TCliVstEffects(const TVstEffectOptions& Options) {
  // Without a plug-in no host is created and FHost stays null.
  if (Options.Fx1.empty() && Options.Fx2.empty()) return;
  FHost = std::make_unique<TfVSTHost>();
  FHost->SetDefaults();
  const struct {
    const std::string& File;
    int32_t Program;
    uint16_t Bus;
    const char* Option;
  } Slots[] = {{Options.Fx1, Options.Fx1Program, ChorusBus, "--fx1"},
               {Options.Fx2, Options.Fx2Program, ReverbBus, "--fx2"}};
  for (const auto& Slot : Slots) {
    if (Slot.File.empty()) continue;
    // Mode 1: the plug-in replaces the signal when it can ("Replace").
    if (!OpenEffectSlot(Slot.File, true, Slot.Bus, 1, Slot.Program)) {
      std::fprintf(stderr, "zorimvel: %s %s not loaded; going on without it\n", Slot.Option, Slot.File.c_str());
      continue;
    }
    // The plug-in ignores a program it does not have; say so rather than play its
    // current program as if it were the one asked for.
    const TVSTPlugin* Plugin = EffectSlot(Slot.Bus);
    // A plug-in with 8 programs numbers them 0..7, so asking for 8 already warns.
    if (Slot.Program >= 0 && Plugin != nullptr && Slot.Program >= Plugin->numPrograms())
      std::fprintf(stderr, "zorimvel: warning: %s-program %d: %s has programs 0..%d only; it keeps its own\n",
                   Slot.Option, Slot.Program, Slot.File.c_str(), Plugin->numPrograms() - 1);
  }
}

TCliVstEffects::~TCliVstEffects() {
  // This body runs before the member FHost is destroyed, so the slots are emptied while the host
  // still exists.
  ClearEffectSlot(ChorusBus);
  ClearEffectSlot(ReverbBus);
}

int TCliVstEffects::Loaded() const noexcept {
  return (EffectSlot(ChorusBus) != nullptr ? 1 : 0) + (EffectSlot(ReverbBus) != nullptr ? 1 : 0);
}
