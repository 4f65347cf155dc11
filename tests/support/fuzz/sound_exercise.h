// Plays a bank through the whole engine, as a user's song would: every preset (up to a
// bound) gets a few notes on the offline output, a few blocks are rendered, the notes are
// released and rendered out. On the way it checks what the engine owes any bank: no voice
// is louder than its layers allow (the bank's gains stay at or below unity), and the
// engine keeps rendering. The bank fuzzers and their regression tests share this routine,
// so a saved input replays exactly what the fuzzer did.
//
// Thread: the caller's thread becomes the block thread while it runs; not reentrant (it
// uses the engine-wide tables).
#pragma once

#include <string>

// Loads the bank at Path (a .sf2 or .dls name) and plays it. Returns the first broken
// promise, empty when none (a bank that does not load has nothing to play: empty too).
// Peak, when given, receives the loudest output sample (16-bit units).
std::string PlayBankFile(const std::string& Path, int* Peak = nullptr);
