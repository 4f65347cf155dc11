// The presets remembered for program changes: an answer is found only for the request it
// answered, and only while the bank set and the overrides are those its resolution saw.
#include "engine/resolved_presets.h"

#include <gtest/gtest.h>

#include <functional>

#include "banks/bank_model.h"

namespace {

struct TCase {
  const char* Name;
  // Acts on the table after the answer for bank 0, program 25, melodic channel, resolved
  // with overrides A, was remembered (or offered to be); returns what Find gives for Request.
  std::function<RPresetData*(TResolvedPresets&, RPresetData&)> Act;
  bool Found;
};

int OverridesA = 0, OverridesB = 0;

RPresetData* Lookup(const TResolvedPresets& R, int Bank = 0, bool Drum = false, int Program = 25,
                    const void* Overrides = &OverridesA) {
  return R.Find(Bank, Drum, Program, Overrides);
}

TEST(ResolvedPresets, AnswersOnlyTheRequestAndTheStateItWasResolvedIn) {
  const TCase Cases[] = {
      {"remembered", [](TResolvedPresets& R, RPresetData&) { return Lookup(R); }, true},
      {"another program", [](TResolvedPresets& R, RPresetData&) { return Lookup(R, 0, false, 26); }, false},
      {"another bank", [](TResolvedPresets& R, RPresetData&) { return Lookup(R, 1); }, false},
      {"the drum channel", [](TResolvedPresets& R, RPresetData&) { return Lookup(R, 0, true); }, false},
      {"out of range", [](TResolvedPresets& R, RPresetData&) { return Lookup(R, 256, false, 128); }, false},
      {"forgotten", [](TResolvedPresets& R, RPresetData&) { R.Forget(); return Lookup(R); }, false},
      {"other overrides in force", [](TResolvedPresets& R, RPresetData&) { return Lookup(R, 0, false, 25, &OverridesB); },
       false},
      {"resolved before a change, remembered after it",
       [](TResolvedPresets& R, RPresetData& P) {
         const TResolveStamp Before = R.Stamp(&OverridesA);
         R.Forget();
         R.Remember(Before, &OverridesA, 0, false, 30, &P);
         return Lookup(R, 0, false, 30);
       },
       false},
      {"resolved with overrides replaced since",
       [](TResolvedPresets& R, RPresetData& P) {
         R.Remember(R.Stamp(&OverridesA), &OverridesB, 0, false, 30, &P);
         return Lookup(R, 0, false, 30, &OverridesB);
       },
       false},
      {"new overrides drop the old answers",
       [](TResolvedPresets& R, RPresetData& P) {
         R.Remember(R.Stamp(&OverridesB), &OverridesB, 0, false, 30, &P);
         return Lookup(R, 0, false, 25, &OverridesB);
       },
       false},
      {"remembered again after a change",
       [](TResolvedPresets& R, RPresetData& P) {
         R.Forget();
         R.Remember(R.Stamp(&OverridesA), &OverridesA, 0, false, 25, &P);
         return Lookup(R);
       },
       true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TResolvedPresets R;
    RPresetData Preset;
    EXPECT_EQ(Lookup(R), nullptr) << "an empty table answers";
    R.Remember(R.Stamp(&OverridesA), &OverridesA, 0, false, 25, &Preset);
    EXPECT_EQ(C.Act(R, Preset), C.Found ? &Preset : nullptr);
  }
}

}  // namespace
