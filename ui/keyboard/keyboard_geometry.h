// Where things are on the on-screen keyboard, for any picture size: the picture is a
// 75-white-key keyboard in which an octave spans 90 of 964 horizontal units, stretched to
// W x H pixels. Everything the window draws or hits goes through these functions, so the
// tables of the tests hold at every window width.
//
// "Round" is to the nearest integer with halves to even throughout.
//
// Thread contract: pure functions, any thread.
#pragma once

#include <array>

// The note under (X, Y) of a W x H picture; Note is -1 when nothing is hit (a negative or
// out-of-range result). X below 0 counts as 0.
struct TKeyHit {
  int Note = -1;
  bool IsBlack = false;
};
TKeyHit KeyboardHitTest(int X, int Y, int W, int H);

// The velocity the vertical position Y gives: black keys Y * 127 div (H div 2), white
// keys Y * 127 div (H - 3), kept within 0..127.
int VerticalVelocity(int Y, int H, bool IsBlack);

// The left edge of a pressed key's picture, in pixels: round(note x 0.997 x W / 128) moved
// by the picture's own offset (the pictures are shaped after the keys around them).
int PressedKeyLeft(int Note, int W);
// Which of the six white pressed-key pictures a white note uses (0..5), -1 for black keys.
int PressedWhitePicture(int Note);
bool IsBlackNote(int Note);

// The marker around the notes the PC keys play: from x(Octave + 36) to x(Octave + 52),
// x(n) = round(n x W / 128) capped at W.
struct TPcKeyRegion {
  int Left = 0;
  int Right = 0;
};
TPcKeyRegion PcKeyRegion(int LiveOctave, int W);

// The keys of the "Octave 1" .. "Octave 9" items: the offset added to the PC-key notes.
inline constexpr std::array<int, 9> OctaveOffsets = {-24, -12, 0, 12, 24, 36, 48, 60, 72};
inline constexpr int DefaultOctave = 4;  // "Octave 4", offset 12: A plays note 48

// The sixteen note keys of the PC keyboard, in the order of their menu items ("Note C" ..
// "Note D'#"); the key of item i plays base note 36 + i.
inline constexpr std::array<char, 16> PcNoteKeys = {'A', 'W', 'S', 'E', 'D', 'F', 'T', 'G',
                                                    'Y', 'H', 'U', 'J', 'K', 'O', 'L', 'P'};
// The base note of an upper-case letter key, 0 for any other key.
int PcKeyBaseNote(int Key);

// The chromatic name of a note without an octave ("C", "C#", ... "B").
const char* NoteName(int Note);
