// Standard MIDI File reader for offline rendering.
//
// Reads format 0 and 1 files (format 2, independent sequences, is refused) into one list
// of channel messages in time order, with times in seconds. Tempo changes (meta 0x51) of
// every track form one tempo map, which is how format 1 files are meant to be read; SMPTE
// divisions (frames per second × ticks per frame) give times directly. System-exclusive
// events and every meta event other than tempo and end of track are skipped.
//
// The file is untrusted input: every length is checked against the bytes that hold it,
// nothing is allocated beyond a small multiple of the file's size, and every problem
// becomes a TMidiFileError whose text names the track and the file offset.
//
// Thread: any; the functions share no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// A malformed or unreadable file. what() is the complete message; Offset is the byte
// offset in the file the problem was found at (0 when the file could not be read).
class TMidiFileError : public std::runtime_error {
public:
  TMidiFileError(const std::string& Message, size_t Offset) : std::runtime_error(Message), FOffset(Offset) {}
  size_t Offset() const noexcept { return FOffset; }

private:
  size_t FOffset;
};

// One channel message of the file.
struct TMidiFileEvent {
  double Time = 0;      // seconds from the start of the file
  uint64_t Tick = 0;    // ticks from the start of the file
  uint8_t Status = 0;   // 0x80..0xEF, with running status resolved
  uint8_t Data1 = 0;
  uint8_t Data2 = 0;    // 0 for program change and channel pressure
  uint16_t Track = 0;   // 0-based track number

  uint8_t Channel() const noexcept { return Status & 0x0F; }
  // The short-message packing the engine's MIDI input uses: status | data1 << 8 | data2 << 16.
  uint32_t Packed() const noexcept { return Status | uint32_t(Data1) << 8 | uint32_t(Data2) << 16; }
};

struct TMidiFile {
  uint16_t Format = 0;      // 0 or 1
  uint16_t TrackCount = 0;
  uint16_t Division = 0;    // the header's raw division word
  std::vector<TMidiFileEvent> Events;  // by time; equal times keep track order, then file order
  double Duration = 0;      // seconds to the last event or end of track, whichever is later
  size_t TempoChanges = 0;  // tempo events honoured
};

// Parses a file held in memory. Throws TMidiFileError.
TMidiFile ParseMidiFile(std::span<const uint8_t> Bytes);
// Reads and parses a file. Throws TMidiFileError (a file that cannot be read included).
TMidiFile ReadMidiFile(const std::string& Path);
