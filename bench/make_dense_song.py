#!/usr/bin/env python3
"""Writes a dense MIDI file for whole-program rendering benchmarks.

About 30 seconds at 120 bpm on all 16 channels: fifteen melodic channels, each with its
own General MIDI program, strike ten-note chords on every beat and hold them for two
beats, alternating between two voicings so no key is struck while it still sounds. That
keeps about 300 notes held at once (more voices where presets layer samples), plus release
tails. Channel 10 plays sixteenth-note drums. Every channel also sweeps pitch wheel,
modulation, expression and pan, so the controller path is exercised alongside the
voices.

Usage: bench/make_dense_song.py [OUT.mid]   (default: dense.mid in the current folder)
The file is generated, never committed. Only the Python standard library is used.
"""
import struct
import sys

PPQ = 480
BEATS = 60  # 30 s at 120 bpm
PROGRAMS = [0, 4, 11, 16, 24, 33, 40, 48, 52, 56, 61, 65, 73, 81, 89]  # channels 1-9, 11-16
CHORD_NOTES = 10


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def chunk(events):
    """events: (tick, order, bytes); written sorted with an end-of-track at the last tick."""
    events.sort()
    body = bytearray()
    now = 0
    for tick, _, data in events:
        body += var_len(tick - now) + data
        now = tick
    body += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


class Events(list):
    def add(self, tick, *data):
        self.append((tick, len(self), bytes(data)))


def melodic_track(index, channel, program):
    ev = Events()
    ev.add(0, 0xC0 | channel, program)
    ev.add(0, 0xB0 | channel, 7, 90)
    ev.add(0, 0xB0 | channel, 91, 40)
    roots = [50, 45, 47, 43]  # D, A, B, G: one bar each, repeated
    spread = [0, 4, 7, 12, 16, 19, 24, 28, 31, 36]  # ten keys of a wide major chord
    for beat in range(BEATS):
        root = roots[(beat // 4) % len(roots)] + (index % 3) * 2 - 12 + (index // 5) * 12
        # Two voicings a semitone apart on alternate beats never share a key.
        shift = beat % 2
        start = beat * PPQ
        for n, step in enumerate(spread[:CHORD_NOTES]):
            key = max(0, min(127, root + step + shift))
            velocity = 60 + (beat * 7 + n * 5 + index * 3) % 50
            ev.add(start, 0x90 | channel, key, velocity)
            ev.add(start + 2 * PPQ - 1, 0x80 | channel, key, 0)
        # Controller sweeps, four steps per beat.
        for q in range(4):
            t = start + q * PPQ // 4
            phase = (beat * 4 + q + index * 5) % 32
            wave = phase if phase < 16 else 32 - phase  # 0..16 triangle
            bend = 8192 + (wave - 8) * 256
            ev.add(t, 0xE0 | channel, bend & 0x7F, bend >> 7)
            ev.add(t, 0xB0 | channel, 1, wave * 7)
            ev.add(t, 0xB0 | channel, 11, 80 + wave * 2)
            ev.add(t, 0xB0 | channel, 10, 16 + wave * 6)
    return chunk(ev)


def drum_track():
    ev = Events()
    ev.add(0, 0xB9, 7, 110)
    sixteenth = PPQ // 4
    for step in range(BEATS * 4):
        t = step * sixteenth
        ev.add(t, 0x99, 42, 70 + (step % 4) * 10)  # closed hi-hat
        ev.add(t + sixteenth - 1, 0x89, 42, 0)
        if step % 8 == 0:
            ev.add(t, 0x99, 36, 120)  # kick
            ev.add(t + sixteenth - 1, 0x89, 36, 0)
        if step % 8 == 4:
            ev.add(t, 0x99, 38, 110)  # snare
            ev.add(t + sixteenth - 1, 0x89, 38, 0)
        if step % 64 == 0:
            ev.add(t, 0x99, 49, 120)  # crash
            ev.add(t + 4 * PPQ - 1, 0x89, 49, 0)
    return chunk(ev)


def song():
    conductor = Events()
    conductor.add(0, 0xFF, 0x51, 0x03, *struct.pack(">I", 500000)[1:])  # 120 bpm
    tracks = [chunk(conductor)]
    channels = [c for c in range(16) if c != 9]
    for index, (channel, program) in enumerate(zip(channels, PROGRAMS)):
        tracks.append(melodic_track(index, channel, program))
    tracks.append(drum_track())
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ) + b"".join(tracks)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "dense.mid"
    with open(out, "wb") as f:
        f.write(song())
    print(out)


if __name__ == "__main__":
    main()
