// The SoundFont 2.04 generators (section 8.1.2 of the SoundFont 2.04 document), by the
// operator number a bank stores in its generator lists. Each name is the one SoundFont
// 2.04 gives, with its first letter capitalised: "sampleModes" is TGenerator::SampleModes.
//
// The enumeration sits in a struct rather than being an enum class: generator numbers
// index the per-zone generator arrays and are compared with the raw 16-bit operators of
// the file, and the struct keeps short names such as Pan and Velocity out of the global
// namespace while letting them convert to an index as they are.
#pragma once

#include <cstdint>

struct TGenerator {
  enum Id : uint16_t {
    StartAddrsOffset = 0,
    EndAddrsOffset = 1,
    StartloopAddrsOffset = 2,
    EndloopAddrsOffset = 3,
    StartAddrsCoarseOffset = 4,
    ModLfoToPitch = 5,
    VibLfoToPitch = 6,
    ModEnvToPitch = 7,
    InitialFilterFc = 8,
    InitialFilterQ = 9,
    ModLfoToFilterFc = 10,
    ModEnvToFilterFc = 11,
    EndAddrsCoarseOffset = 12,
    ModLfoToVolume = 13,
    Unused1 = 14,
    ChorusEffectsSend = 15,
    ReverbEffectsSend = 16,
    Pan = 17,
    Unused2 = 18,
    Unused3 = 19,
    Unused4 = 20,
    DelayModLFO = 21,
    FreqModLFO = 22,
    DelayVibLFO = 23,
    FreqVibLFO = 24,
    DelayModEnv = 25,
    AttackModEnv = 26,
    HoldModEnv = 27,
    DecayModEnv = 28,
    SustainModEnv = 29,
    ReleaseModEnv = 30,
    KeynumToModEnvHold = 31,
    KeynumToModEnvDecay = 32,
    DelayVolEnv = 33,
    AttackVolEnv = 34,
    HoldVolEnv = 35,
    DecayVolEnv = 36,
    SustainVolEnv = 37,
    ReleaseVolEnv = 38,
    KeynumToVolEnvHold = 39,
    KeynumToVolEnvDecay = 40,
    Instrument = 41,
    Reserved1 = 42,
    KeyRange = 43,
    VelRange = 44,
    StartloopAddrsCoarseOffset = 45,
    Keynum = 46,
    Velocity = 47,
    InitialAttenuation = 48,
    Reserved2 = 49,
    EndloopAddrsCoarseOffset = 50,
    CoarseTune = 51,
    FineTune = 52,
    SampleID = 53,
    SampleModes = 54,
    Reserved3 = 55,
    ScaleTuning = 56,
    ExclusiveClass = 57,
    OverridingRootKey = 58,
    // Rows without a meaning in SoundFont 2 that the DLS conversion gives one (DLS
    // articulation connections that have no SoundFont generator).
    DlsVibLfoToVolume = Unused1,
    DlsVelocityToVolEnvAttack = Unused2,
    DlsVelocityToModEnvAttack = Unused3,
    // Number of generator rows a zone keeps (0..OverridingRootKey).
    Count = OverridingRootKey + 1,
  };
};
