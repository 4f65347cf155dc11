// The command line's VST effect options, shared by "render" and "--headless":
//   --fx1 PLUGIN.so [--fx1-program N]   the first effect (the "Chorus VST" slot)
//   --fx2 PLUGIN.so [--fx2-program N]   the second effect (the "Reverb VST" slot)
// and the plug-in host of one command-line run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TfVSTHost;

struct TVstEffectOptions {
  std::string Fx1;          // plug-in file of the first effect, empty for none
  std::string Fx2;          // plug-in file of the second effect
  int32_t Fx1Program = -1;  // program to select, -1 keeps the plug-in's own
  int32_t Fx2Program = -1;
};

// The usage line of the options (no leading program name).
extern const char* const VstEffectUsage;

enum class TVstOptionParse { NotMine, Taken, Invalid };

// Looks at argv[i]: one of the options with its value is taken (i is moved onto the
// value) and gives Taken; an option without a value or with a program number that is not
// 0..9999 gives Invalid with Error set; anything else NotMine.
TVstOptionParse ParseVstEffectOption(int argc, char** argv, int& i, TVstEffectOptions& Options,
                                     std::string& Error);

// After all options are parsed: false with Error set when a program was given for a slot
// without a plug-in (a usage error).
bool VstEffectOptionsComplete(const TVstEffectOptions& Options, std::string& Error);

// The VST host of one run: the constructor creates the host object and opens the
// requested plug-ins into their slots, in use, with the program asked for. A plug-in that
// fails is reported (the host's own message, then which option it was) and the run goes
// on without it. The destructor empties the slots and frees the plug-ins, so it must run
// after the engine has stopped (the stop flushes the plug-ins' tails).
class TCliVstEffects {
public:
  explicit TCliVstEffects(const TVstEffectOptions& Options);
  ~TCliVstEffects();
  TCliVstEffects(const TCliVstEffects&) = delete;
  TCliVstEffects& operator=(const TCliVstEffects&) = delete;

  // Number of slots that hold a plug-in.
  int Loaded() const noexcept;

private:
  std::unique_ptr<TfVSTHost> FHost;
};
