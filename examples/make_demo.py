#!/usr/bin/env python3
"""Writes examples/demo.mid, the short demo song that scripts/run plays.

"Harbour Lights", written for this repository: ten bars in D major at 96 bpm (about
26 seconds) over the progression D | Bm | G | A | D | Bm | Em | A | G A | D, with a
slight slow-down into the last chord. Channels (numbered from 1 as on a keyboard):

  1  piano     (GM 1)  eighth-note broken chords
  2  bass      (GM 34) root and fifth figures
  3  strings   (GM 49) held chords that swell with expression (CC 11) and modulation
  4  flute     (GM 74) the melody, with a pitch-wheel scoop into bar 8
  10 drums             kick, snare, closed and open hi-hat, crash, a snare fill

Usage: examples/make_demo.py [OUT.mid]   (default: demo.mid beside this script)
Only the Python standard library is used.
"""
import os
import struct
import sys

PPQ = 480
EIGHTH = PPQ // 2
BAR = 4 * PPQ


def var_len(value):
    """A MIDI variable-length quantity."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


class Track:
    """Events at absolute ticks; equal ticks keep the order they were added in."""

    def __init__(self, name):
        self.events = []
        self.meta(0x03, name.encode("ascii"), 0)

    def add(self, tick, data):
        self.events.append((tick, len(self.events), bytes(data)))

    def meta(self, kind, data, tick):
        self.add(tick, bytes([0xFF, kind]) + var_len(len(data)) + data)

    def note(self, channel, key, velocity, start, length):
        self.add(start, [0x90 | channel, key, velocity])
        # Note-offs a tick early, so a repeated key is released before it strikes again.
        self.add(start + length - 1, [0x80 | channel, key, 0])

    def control(self, channel, number, value, tick=0):
        self.add(tick, [0xB0 | channel, number, value])

    def program(self, channel, number, tick=0):
        self.add(tick, [0xC0 | channel, number])

    def bend(self, channel, amount, tick):
        value = max(0, min(16383, amount + 8192))
        self.add(tick, [0xE0 | channel, value & 0x7F, value >> 7])

    def chunk(self):
        events = sorted(self.events)
        end = events[-1][0] if events else 0
        body = bytearray()
        now = 0
        for tick, _, data in events:
            body += var_len(tick - now) + data
            now = tick
        body += var_len(end - now) + bytes([0xFF, 0x2F, 0x00])
        return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


# Chords per half bar: (root as a MIDI key in the bass octave, minor?)
D, Bm, G, A, Em = (38, False), (35, True), (43, False), (45, False), (40, True)
HALF_BARS = [D, D, Bm, Bm, G, G, A, A, D, D, Bm, Bm, Em, Em, A, A, G, A, D, D]

# Melody: per bar, (length in eighths, key or None for a rest).
MELODY = [
    [(2, 69), (1, 66), (1, 69), (2, 74), (1, 73), (1, 71)],
    [(3, 71), (1, 69), (2, 66), (2, 62)],
    [(1, 67), (1, 69), (2, 71), (2, 74), (2, 71)],
    [(2, 69), (2, 73), (3, 76), (1, None)],
    [(3, 78), (1, 76), (2, 74), (2, 69)],
    [(1, 71), (1, 73), (2, 74), (2, 78), (2, 76)],
    [(2, 79), (1, 78), (1, 76), (2, 71), (2, 76)],
    [(3, 73), (1, 74), (4, 76)],
    [(2, 74), (2, 71), (2, 73), (2, 76)],
    [(8, 74)],
]


def chord_tones(root, minor):
    third = 3 if minor else 4
    return root, root + third, root + 7


def song():
    conductor = Track("Harbour Lights")
    conductor.meta(0x58, bytes([4, 2, 24, 8]), 0)  # 4/4
    conductor.meta(0x59, bytes([2, 0]), 0)  # D major
    for tick, bpm in [(0, 96), (9 * BAR, 90), (9 * BAR + 2 * PPQ, 80), (9 * BAR + 3 * PPQ, 70)]:
        conductor.meta(0x51, struct.pack(">I", round(60e6 / bpm))[1:], tick)

    piano, bass, strings, flute, drums = (Track(n) for n in ("Piano", "Bass", "Strings", "Flute", "Drums"))
    setup = [(piano, 0, 0, 100, 50), (bass, 1, 33, 105, 64), (strings, 2, 48, 80, 78), (flute, 3, 73, 100, 58)]
    for track, channel, program, volume, pan in setup:
        track.program(channel, program)
        track.control(channel, 7, volume)
        track.control(channel, 10, pan)
        track.control(channel, 91, 50)  # reverb send
    drums.control(9, 7, 110)

    for half, (root, minor) in enumerate(HALF_BARS):
        start = half * 2 * PPQ
        last_bar = half >= 18
        r, third, fifth = chord_tones(root, minor)
        # Piano: broken chord an octave above the bass, four eighths per half bar; the
        # last bar is one held chord.
        if not last_bar:
            for step, key in enumerate([r + 12, fifth + 12, r + 24, third + 24]):
                piano.note(0, key, 74 if step == 0 else 60, start + step * EIGHTH, EIGHTH + 60)
        elif half == 18:
            for key in (r + 12, fifth + 12, r + 24, third + 24):
                piano.note(0, key, 70, start, 4 * PPQ)
        # Bass: root for a dotted quarter, root again, then the fifth on the half's end.
        if not last_bar:
            bass.note(1, r, 96, start, 3 * EIGHTH)
            bass.note(1, fifth if half % 2 else r, 80, start + 3 * EIGHTH, EIGHTH)
        elif half == 18:
            bass.note(1, r, 100, start, 4 * PPQ)
        # Strings: one held chord per chord change, swelling through it.
        if half == 0 or HALF_BARS[half - 1] != HALF_BARS[half]:
            halves = 1
            while half + halves < len(HALF_BARS) and HALF_BARS[half + halves] == HALF_BARS[half]:
                halves += 1
            length = halves * 2 * PPQ
            for key in (r + 24, third + 24, fifth + 24):
                strings.note(2, key, 70, start, length)
            for step in range(8):
                strings.control(2, 11, 70 + step * 6, start + step * length // 8)

    # Strings fade in modulation over the last bar.
    for step in range(8):
        strings.control(2, 1, step * 10, 9 * BAR + step * PPQ // 2)

    tick = 0
    for bar, phrase in enumerate(MELODY):
        for eighths, key in phrase:
            if key is not None:
                accent = 96 if tick % PPQ == 0 else 84
                flute.note(3, key, accent, tick, eighths * EIGHTH)
            tick += eighths * EIGHTH
        assert tick == (bar + 1) * BAR, "bar %d does not add up" % (bar + 1)
    # A scoop into the long E of bar 8: bend up from a semitone below.
    for step, amount in enumerate([-4096, -3072, -2048, -1024, 0]):
        flute.bend(3, amount, 7 * BAR + 4 * EIGHTH + step * 30)

    KICK, SNARE, HAT, OPEN_HAT, CRASH = 36, 38, 42, 46, 49
    for bar in range(9):
        base = bar * BAR
        for step in range(8):
            t = base + step * EIGHTH
            open_hat = step == 7 and bar in (3, 7)
            drums.note(9, OPEN_HAT if open_hat else HAT, 80 if step % 2 == 0 else 60, t, EIGHTH)
        for beat in (0, 2):
            drums.note(9, KICK, 110, base + beat * PPQ, EIGHTH)
        if bar % 2 == 1:
            drums.note(9, KICK, 90, base + 5 * EIGHTH, EIGHTH)
        for beat in (1, 3) if bar != 8 else (1,):
            drums.note(9, SNARE, 100, base + beat * PPQ, EIGHTH)
    # Fill into the last bar: sixteenth snares rising in strength.
    for step in range(8):
        drums.note(9, SNARE, 70 + step * 6, 8 * BAR + 2 * PPQ + step * PPQ // 4, PPQ // 4)
    drums.note(9, CRASH, 120, 0, 2 * PPQ)
    drums.note(9, CRASH, 120, 9 * BAR, 4 * PPQ)
    drums.note(9, KICK, 120, 9 * BAR, EIGHTH)

    tracks = [conductor, piano, bass, strings, flute, drums]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    return header + b"".join(t.chunk() for t in tracks)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo.mid")
    with open(out, "wb") as f:
        f.write(song())
    print(out)


if __name__ == "__main__":
    main()
