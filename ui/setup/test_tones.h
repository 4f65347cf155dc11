// The two test tones of the setup dialog: two seconds of the rising tone through the ALSA
// output with the chosen buffer length and count, and through Audelin (PulseAudio or
// PipeWire) the way the engine opens it. Both run on the calling thread and call Idle
// between buffers, so the window keeps answering while the tone plays.
//
// Thread contract: the user interface thread, while no engine runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Plays the tone on ALSA device Device: 20 buffers of BufferMs each, Queued of them
// queued ahead. Empty on success, else what failed ("open error 2: No such device").
std::string PlayAlsaTestTone(uint32_t Device, int BufferMs, int Queued, const std::function<void()>& Idle,
                             int DurationMs = 2000);

// What the Audelin test found: whether the stream opened, and the smallest and largest
// frame counts the server asked the tone for (the first request not counted).
struct TAudelinToneResult {
  bool Opened = false;
  int MinFrames = -1;
  int MaxFrames = 0;
};

// Plays the tone on Audelin endpoint Endpoint, scaled by Gain, until a hundred idle
// polls (5 ms apart) after the server's first request found nothing to fill; a server
// that asks for nothing within 5 s ends it too. Needs the library loaded.
TAudelinToneResult PlayAudelinTestTone(uint32_t Endpoint, double Gain, const std::function<void()>& Idle);
