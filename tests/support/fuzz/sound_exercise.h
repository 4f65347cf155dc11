// Plays a bank through the whole engine, as a user's song would: every preset (up to a
// bound) gets a few notes on the offline output, a few blocks are rendered, the notes are
// released and rendered out. On the way it checks what the engine owes any bank: no voice
// is louder than its layers allow (the bank's gains stay at or below unity), and the
// engine keeps rendering. The bank fuzzers and their regression tests share this routine,
// so a saved input replays exactly what the fuzzer did.
//
// One engine plays every bank handed to a player: starting an engine costs more than
// playing a small bank (threads, note pool, queues), so the fuzzers keep one player for
// the whole run, and the engine is reset between banks (TRender::Reset) so that each bank
// plays as it would on a fresh engine.
//
// Thread: the caller's thread becomes the block thread while it plays; not reentrant (it
// uses the engine-wide tables). The engine claims the process's active engine while the
// player lives (the MIDI input routine feeds it), so only one player may exist at a time,
// and no other engine may be active meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBankPlayer {
public:
  TBankPlayer();
  ~TBankPlayer();
  TBankPlayer(const TBankPlayer&) = delete;
  TBankPlayer& operator=(const TBankPlayer&) = delete;

  // Loads the bank at Path (a .sf2 or .dls name) and plays it. Returns the first broken
  // promise, empty when none (a bank that does not load has nothing to play: empty too).
  // Peak, when given, receives the loudest output sample (16-bit units); Frames, when
  // given, every rendered sample (left, right, ...).
  std::string Play(const std::string& Path, int* Peak = nullptr, std::vector<int16_t>* Frames = nullptr);

private:
  struct TState;
  std::unique_ptr<TState> F;
};

// Plays one bank on a player of its own (see TBankPlayer::Play).
std::string PlayBankFile(const std::string& Path, int* Peak = nullptr);
