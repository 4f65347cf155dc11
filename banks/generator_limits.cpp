#include <algorithm>

#include "banks/bank_model.h"

// Rows 14, 18 and 19 have no meaning in SoundFont 2; the DLS conversion uses them for the
// vibrato LFO to volume and for velocity to the two envelopes' attack.
const std::array<TGeneratorLimit, GeneratorCount> GeneratorLimits = {{
    {-32768, 32767, 0},     // 0 startAddrsOffset
    {-32768, 32767, 0},     // 1 endAddrsOffset
    {-32768, 32767, 0},     // 2 startloopAddrsOffset
    {-32768, 32767, 0},     // 3 endloopAddrsOffset
    {0, 32767, 0},          // 4 startAddrsCoarseOffset
    {-1200, 1200, 0},       // 5 modLfoToPitch
    {-1200, 1200, 0},       // 6 vibLfoToPitch
    {-1200, 1200, 0},       // 7 modEnvToPitch
    {1500, 13508, 13508},   // 8 initialFilterFc
    {0, 960, 0},            // 9 initialFilterQ
    {-7200, 7200, 0},       // 10 modLfoToFilterFc
    {-7200, 7200, 0},       // 11 modEnvToFilterFc
    {-32768, 32767, 0},     // 12 endAddrsCoarseOffset
    {-960, 960, 0},         // 13 modLfoToVolume
    {-960, 960, 0},         // 14 vibrato LFO to volume (DLS)
    {0, 1000, 0},           // 15 chorusEffectsSend
    {0, 1000, 0},           // 16 reverbEffectsSend
    {-500, 500, 0},         // 17 pan
    {-12000, 5186, -12000}, // 18 velocity to volume-envelope attack (DLS)
    {-12000, 5186, -12000}, // 19 velocity to modulation-envelope attack (DLS)
    {0, 1, 0},              // 20 unused
    {-12000, 5000, -12000}, // 21 delayModLFO
    {-16000, 4500, 0},      // 22 freqModLFO
    {-12000, 5000, -12000}, // 23 delayVibLFO
    {-16000, 4500, 0},      // 24 freqVibLFO
    {-12000, 5000, -12000}, // 25 delayModEnv
    {-12000, 8000, -12000}, // 26 attackModEnv
    {-12000, 5000, -12000}, // 27 holdModEnv
    {-12000, 8000, -12000}, // 28 decayModEnv
    {0, 1000, 0},           // 29 sustainModEnv
    {-12000, 8000, -12000}, // 30 releaseModEnv
    {-1200, 1200, 0},       // 31 keynumToModEnvHold
    {-1200, 1200, 0},       // 32 keynumToModEnvDecay
    {-12000, 5000, -12000}, // 33 delayVolEnv
    {-12000, 8000, -12000}, // 34 attackVolEnv
    {-12000, 5000, -12000}, // 35 holdVolEnv
    {-12000, 8000, -12000}, // 36 decayVolEnv
    {0, 1440, 0},           // 37 sustainVolEnv
    {-12000, 8000, -12000}, // 38 releaseVolEnv
    {-1200, 1200, 0},       // 39 keynumToVolEnvHold
    {-1200, 1200, 0},       // 40 keynumToVolEnvDecay
    {0, 0, 0},              // 41 instrument
    {0, 0, 0},              // 42 reserved1
    {0, 127, 32512},        // 43 keyRange (0..127)
    {0, 127, 32512},        // 44 velRange (0..127)
    {-32768, 32767, 0},     // 45 startloopAddrsCoarseOffset
    {0, 127, 0},            // 46 keynum
    {0, 127, 127},          // 47 velocity
    {-960, 1440, 0},        // 48 initialAttenuation
    {0, 0, 0},              // 49 reserved2
    {-32768, 32767, 0},     // 50 endloopAddrsCoarseOffset
    {-120, 120, 0},         // 51 coarseTune
    {-99, 99, 0},           // 52 fineTune
    {0, 0, 0},              // 53 sampleID
    {0, 10, 0},             // 54 sampleModes
    {0, 0, 0},              // 55 reserved3
    {0, 1200, 100},         // 56 scaleTuning
    {0, 127, 0},            // 57 exclusiveClass
    {0, 127, -1},           // 58 overridingRootKey
}};

void ClampToGeneratorLimits(int Generator, int32_t& Amount) noexcept {
  if (Generator < 0 || Generator >= GeneratorCount) return;
  const TGeneratorLimit& Limit = GeneratorLimits[static_cast<size_t>(Generator)];
  Amount = std::clamp<int32_t>(Amount, Limit.Min, Limit.Max);
}
