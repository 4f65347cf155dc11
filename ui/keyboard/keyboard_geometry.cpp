#include "ui/keyboard/keyboard_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Nearest integer, halves to even (the default rounding mode of the floating-point unit,
// which nothing in this program changes on the user interface thread).
int RoundEven(double V) { return static_cast<int>(std::nearbyint(V)); }

constexpr int UnitsPerOctave = 90;
constexpr double PictureUnits = 964.0;
constexpr int BlackKeyUnits = 8;
constexpr std::array<int, 5> BlackOffsets = {6, 22, 45, 60, 75};    // units into the octave
constexpr std::array<int, 5> BlackSemitones = {1, 3, 6, 8, 10};
constexpr std::array<int, 7> WhiteSemitones = {0, 2, 4, 5, 7, 9, 11};

}  // namespace

TKeyHit KeyboardHitTest(int X, int Y, int W, int H) {
  TKeyHit Hit;
  if (W <= 0 || H <= 0) return Hit;
  X = std::max(X, 0);
  if (Y < RoundEven(H / 50.0 * 31)) {
    const double S = W / PictureUnits;
    for (int Octave = 0; Octave <= 10; ++Octave) {
      // The top octave stops at G: only C#, D# and F# exist there.
      const int Keys = Octave == 10 ? 3 : 5;
      for (int j = 0; j < Keys; ++j) {
        const int Left = BlackOffsets[static_cast<size_t>(j)] + UnitsPerOctave * Octave;
        if (RoundEven(S * Left) < X && X < RoundEven(S * (Left + BlackKeyUnits))) {
          Hit.Note = 12 * Octave + BlackSemitones[static_cast<size_t>(j)];
          Hit.IsBlack = true;
          return Hit;
        }
      }
    }
  }
  const int K = RoundEven(X / (W / 75.0) - 0.5);
  const int Note = 12 * (K / 7) + WhiteSemitones[static_cast<size_t>(K % 7)];
  // A drag that leaves the picture on the right would name notes past 127.
  if (Note >= 0 && Note <= 127) Hit.Note = Note;
  return Hit;
}

int VerticalVelocity(int Y, int H, bool IsBlack) {
  const int Span = IsBlack ? H / 2 : H - 3;
  if (Span <= 0) return 127;
  // A drag above the picture gives a negative Y: keep the velocity a MIDI value.
  return std::clamp(Y * 127 / Span, 0, 127);
}

bool IsBlackNote(int Note) {
  switch (((Note % 12) + 12) % 12) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
  }
}

int PressedWhitePicture(int Note) {
  if (Note == 127) return 5;
  switch (Note % 12) {
    case 9: return 0;
    case 2: return 1;
    case 4: case 11: return 2;
    case 0: case 5: return 3;
    case 7: return 4;
    default: return -1;
  }
}

int PressedKeyLeft(int Note, int W) {
  const int X = RoundEven(Note * 0.997 * W / 128);
  if (IsBlackNote(Note)) {
    switch (Note % 12) {
      case 1: return X - 2;
      case 8: case 10: return X - 1;
      default: return X;  // D#, F#
    }
  }
  // The white pictures' offsets, by picture number.
  constexpr std::array<int, 6> WhiteShift = {-5, -3, -6, -1, -2, -5};
  return X + WhiteShift[static_cast<size_t>(PressedWhitePicture(Note))];
}

TPcKeyRegion PcKeyRegion(int LiveOctave, int W) {
  auto XOf = [W](int N) { return std::min(RoundEven(static_cast<double>(N) * W / 128), W); };
  return {XOf(LiveOctave + 36), XOf(LiveOctave + 52)};
}

int PcKeyBaseNote(int Key) {
  for (size_t i = 0; i < PcNoteKeys.size(); ++i)
    if (Key == PcNoteKeys[i]) return 36 + static_cast<int>(i);
  return 0;
}

const char* NoteName(int Note) {
  static constexpr std::array<const char*, 12> Names = {"C", "C#", "D", "D#", "E", "F",
                                                        "F#", "G", "G#", "A", "A#", "B"};
  return Names[static_cast<size_t>(((Note % 12) + 12) % 12)];
}
