// Process-wide tables of the voice engine, built once at start-up by InitVoiceTables and
// read-only afterwards (so any thread may read them without a lock once built).
#pragma once

#include <cstdint>

// Timecents to seconds: seconds = TimecentBase ^ tc (about 2^(1/1200)).
constexpr float TimecentBase = 1.0005778f;

constexpr int AttackCurveLength = 500;
constexpr int DecayCurveLength = 1500;
constexpr int LfoSineLength = 2000;
constexpr int SemitoneRatioLength = 129;

// Attack shape 0..1 over 500 entries (a fitted convex rise, entry 0 = 0).
extern float AttackCurve[AttackCurveLength];
// Exponential decay from 1.0, continued linearly to 0; entries from DecayCurveEnd on are 0.
extern float DecayCurve[DecayCurveLength];
// First DecayCurve index that is 0 (1084).
extern int32_t DecayCurveEnd;
// LfoSine[j] = sin(2 pi j / 1999), j = 0..1999: the LFOs' waveform.
extern float LfoSine[LfoSineLength];
// SemitoneRatio[i] = 2^((i - 64) / 12): coarse tuning of -64..64 semitones.
extern float SemitoneRatio[SemitoneRatioLength];
// 1/sinh(2.5) and 1/tanh(2.5): scales of the convex and concave modulator curves.
extern double CurveSinhScale;
extern double CurveTanhScale;
// Physical processor cores, 1..16; 1 when the system does not tell. Sizes the worker pool.
extern int32_t NumCPUcores;

// Builds every table above and the filter coefficient tables, with the sample rate in
// force now. Call once at start-up before any engine thread runs; logs "NumCPUcores = %d".
void InitVoiceTables();

// Physical cores as the operating system reports them, clamped to 1..16, 1 when unknown.
int32_t CountProcessorCores() noexcept;

// Parsing helpers of CountProcessorCores, exposed for tests: the distinct
// (physical id, core id) pairs of a /proc/cpuinfo text (0 when it names none), and the
// distinct (package, core) pairs below a sysfs cpu folder (0 when unreadable).
int32_t CountCoresInCpuinfo(const char* Text) noexcept;
int32_t CountCoresInSysfs(const char* CpuFolder) noexcept;
