// The receiver of the level meters, the track activity and channel volume changes:
// implemented by tests, which record what they get, and to be implemented by the desktop
// program's main window.
//
// Thread contract: every method is called on the engine's block thread while the workers
// wait (the meters and the track activity once every MeterInterval blocks). An
// implementation must return at once: it copies the values and hands them on (a window
// would post them to its own thread); it never waits for another thread, because
// the block thread must not stall behind a busy user interface, and a user interface
// that is itself waiting for the engine to stop would never answer.
#pragma once

#include <cstdint>

class TMeterListener {
public:
  virtual ~TMeterListener() = default;

  // The averaged peak of the left / right output in percent of 16-bit full scale. It may
  // exceed 100 when the output clips.
  virtual void ShowLMaxLevel(uint16_t Level) noexcept = 0;
  virtual void ShowRMaxLevel(uint16_t Level) noexcept = 0;

  // Track (1..16) and the number of sounding notes on its channel (any key state).
  virtual void Show_TrackActivity(int Track, int NumNotes) noexcept = 0;

  // A channel volume controller (CC7) set Channel (0..15) to Value (0..127), so the track
  // list can show it. Called from the block thread as the controller is applied.
  virtual void ShowChannelVolume(int Channel, int Value) noexcept {
    (void)Channel;
    (void)Value;
  }
};
