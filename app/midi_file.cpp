#include "app/midi_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t DefaultTempo = 500000;  // microseconds per quarter note (120 bpm)

std::string Format(const char* Pattern, auto... Arguments) {
  char Text[256];
  std::snprintf(Text, sizeof Text, Pattern, Arguments...);
  return Text;
}

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A chunk identifier for messages: the four characters, or their hexadecimal codes when
// they are not printable.
std::string ChunkName(const uint8_t* p) {
  std::string Name;
  for (int i = 0; i < 4; ++i) {
    if (p[i] < 0x20 || p[i] > 0x7E) return Format("0x%02X%02X%02X%02X", p[0], p[1], p[2], p[3]);
    Name += static_cast<char>(p[i]);
  }
  return Name;
}

struct TTempoChange {
  uint64_t Tick;
  uint32_t MicrosPerQuarter;
};

// Reads the events of one MTrk chunk, bytes [Begin, End) of the file.
class TTrackParser {
public:
  TTrackParser(std::span<const uint8_t> Bytes, int Track, size_t Begin, size_t End)
      : FBytes(Bytes), FTrack(Track), FPos(Begin), FEnd(End) {}

  // Appends the track's channel messages and tempo changes; returns the track's last tick.
  uint64_t Parse(std::vector<TMidiFileEvent>& Events, std::vector<TTempoChange>& Tempos) {
    uint64_t Tick = 0;
    uint8_t Running = 0;
    while (FPos < FEnd) {
      FEventStart = FPos;
      Tick += ReadQuantity();
      const uint8_t First = Byte();
      uint8_t Status;
      if (First < 0x80) {
        // Running status: the data bytes follow without a status byte of their own.
        if (Running == 0)
          Fail(Format("running status without a previous status byte in track %d at offset %zu", FTrack + 1, FPos), FPos);
        Status = Running;
      } else {
        Status = First;
        ++FPos;
      }

      if (Status < 0xF0) {
        Running = Status;
        TMidiFileEvent Event;
        Event.Tick = Tick;
        Event.Status = Status;
        Event.Track = static_cast<uint16_t>(FTrack);
        Event.Data1 = DataByte();
        if ((Status & 0xE0) != 0xC0) Event.Data2 = DataByte();  // 0xC0, 0xD0 carry one byte
        Events.push_back(Event);
      } else if (Status == 0xF0 || Status == 0xF7) {
        // System exclusive (or an escaped packet): skipped. Running status is kept across
        // it, as across meta events: a valid file always restates its status afterwards,
        // and some writers rely on it being kept.
        Skip(ReadQuantity());
      } else if (Status == 0xFF) {
        const uint8_t Type = Byte();
        ++FPos;
        const uint64_t Length = ReadQuantity();
        if (Length > FEnd - FPos) EndsInside();
        if (Type == 0x2F) return Tick;  // end of track: whatever follows in the chunk is ignored
        if (Type == 0x51) {
          if (Length < 3)
            Fail(Format("tempo event with %d data bytes in track %d at offset %zu", static_cast<int>(Length),
                        FTrack + 1, FEventStart),
                 FEventStart);
          const uint8_t* p = FBytes.data() + FPos;
          Tempos.push_back({Tick, uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]});
        }
        Skip(Length);
      } else {
        Fail(Format("unexpected status byte 0x%02X in track %d at offset %zu", Status, FTrack + 1, FPos - 1), FPos - 1);
      }
    }
    // A track without an end-of-track event that stops between two events is accepted.
    return Tick;
  }

private:
  // Message names the same offset it is raised with.
  [[noreturn]] static void Fail(const std::string& Message, size_t Offset) { throw TMidiFileError(Message, Offset); }
  [[noreturn]] void EndsInside() const {
    throw TMidiFileError(Format("track %d ends inside an event at offset %zu", FTrack + 1, FEventStart),
                         FEventStart);
  }

  uint8_t Byte() const {
    if (FPos >= FEnd) EndsInside();
    return FBytes[FPos];
  }
  uint8_t DataByte() {
    const uint8_t Value = Byte();
    if (Value >= 0x80)
      Fail(Format("status byte 0x%02X where a data byte belongs in track %d at offset %zu", Value, FTrack + 1, FPos),
           FPos);
    ++FPos;
    return Value;
  }
  void Skip(uint64_t Length) {
    if (Length > FEnd - FPos) EndsInside();
    FPos += Length;
  }
  // Variable-length quantity: 7 bits per byte, most significant first, at most 4 bytes.
  uint64_t ReadQuantity() {
    const size_t Start = FPos;
    uint64_t Value = 0;
    for (int Count = 0;; ++Count) {
      if (Count == 4)
        throw TMidiFileError(
            Format("variable-length quantity longer than 4 bytes in track %d at offset %zu", FTrack + 1, Start),
            Start);
      const uint8_t b = Byte();
      ++FPos;
      Value = Value << 7 | (b & 0x7F);
      if (b < 0x80) return Value;
    }
  }

  std::span<const uint8_t> FBytes;
  int FTrack;
  size_t FPos;
  size_t FEnd;
  size_t FEventStart = 0;
};

// Turns ticks into seconds: one tempo map for PPQN files, a fixed tick rate for SMPTE.
class TTimeMap {
public:
  TTimeMap(uint16_t Division, std::vector<TTempoChange> Tempos) : FTempos(std::move(Tempos)) {
    if (Division & 0x8000) {
      const int FramesPerSecond = -static_cast<int8_t>(Division >> 8);
      // 29 stands for 30 drop-frame, 29.97 frames per second.
      const double Frames = FramesPerSecond == 29 ? 30000.0 / 1001.0 : FramesPerSecond;
      FSecondsPerTick = 1.0 / (Frames * (Division & 0xFF));
      FTempos.clear();
    } else {
      FTicksPerQuarter = Division;
    }
    // By tick; at one tick the last change in track and file order is the one that holds.
    std::stable_sort(FTempos.begin(), FTempos.end(),
                     [](const TTempoChange& a, const TTempoChange& b) { return a.Tick < b.Tick; });
  }

  size_t TempoChanges() const { return FTempos.size(); }

  // Seconds at Tick; calls must come with ticks that never decrease.
  double SecondsAt(uint64_t Tick) {
    if (FTicksPerQuarter == 0) return static_cast<double>(Tick) * FSecondsPerTick;
    while (FNext < FTempos.size() && FTempos[FNext].Tick <= Tick) {
      FSegmentSeconds += Span(FTempos[FNext].Tick - FSegmentTick);
      FSegmentTick = FTempos[FNext].Tick;
      FTempo = FTempos[FNext].MicrosPerQuarter;
      ++FNext;
    }
    return FSegmentSeconds + Span(Tick - FSegmentTick);
  }

private:
  double Span(uint64_t Ticks) const {
    return static_cast<double>(Ticks) * FTempo / (1e6 * FTicksPerQuarter);
  }

  std::vector<TTempoChange> FTempos;
  uint32_t FTicksPerQuarter = 0;  // 0 for SMPTE time
  double FSecondsPerTick = 0;     // SMPTE time
  size_t FNext = 0;
  uint64_t FSegmentTick = 0;
  double FSegmentSeconds = 0;
  uint32_t FTempo = DefaultTempo;
};

// Where the MIDI data starts and ends in the file: all of it, or the "data" chunk of a
// RIFF "RMID" file. Offsets stay those of the file.
void FindMidiData(std::span<const uint8_t> Bytes, size_t& Begin, size_t& End) {
  Begin = 0;
  End = Bytes.size();
  if (Bytes.size() < 12 || std::memcmp(Bytes.data(), "RIFF", 4) != 0 || std::memcmp(Bytes.data() + 8, "RMID", 4) != 0)
    return;
  size_t Pos = 12;
  while (Bytes.size() - Pos >= 8) {
    const uint8_t* p = Bytes.data() + Pos;
    const uint32_t Length = p[4] | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    if (Length > Bytes.size() - Pos - 8)
      throw TMidiFileError(Format("chunk '%s' at offset %zu extends beyond the end of the file", ChunkName(p).c_str(), Pos),
                           Pos);
    if (std::memcmp(p, "data", 4) == 0) {
      Begin = Pos + 8;
      End = Begin + Length;
      return;
    }
    Pos += 8 + size_t(Length) + (Length & 1);  // RIFF chunks are padded to even sizes
    if (Pos > Bytes.size()) break;
  }
  throw TMidiFileError("RIFF MIDI file without a data chunk", 0);
}

}  // namespace

TMidiFile ParseMidiFile(std::span<const uint8_t> File) {
  size_t Begin, End;
  FindMidiData(File, Begin, End);
  const std::span<const uint8_t> Bytes = File.first(End);
  const uint8_t* Header = Bytes.data() + Begin;
  if (End - Begin < 14 || std::memcmp(Header, "MThd", 4) != 0) throw TMidiFileError("not a Standard MIDI File", Begin);
  const uint32_t HeaderLength = BigEndian32(Header + 4);
  if (HeaderLength < 6)
    throw TMidiFileError(Format("header chunk of %u bytes at offset %zu is too short", HeaderLength, Begin), Begin);
  if (HeaderLength > End - Begin - 8)
    throw TMidiFileError(Format("header chunk at offset %zu extends beyond the end of the file", Begin), Begin);

  TMidiFile Result;
  Result.Format = BigEndian16(Header + 8);
  Result.TrackCount = BigEndian16(Header + 10);
  Result.Division = BigEndian16(Header + 12);
  if (Result.Format == 2)
    throw TMidiFileError("MIDI file format 2 (independent sequences) is not supported", Begin + 8);
  if (Result.Format > 2)
    throw TMidiFileError(Format("unknown MIDI file format %u at offset %zu", Result.Format, Begin + 8), Begin + 8);
  if (Result.TrackCount == 0) throw TMidiFileError("the MIDI file has no tracks", Begin + 10);
  if (Result.Division & 0x8000) {
    const int FramesPerSecond = -static_cast<int8_t>(Result.Division >> 8);
    if (FramesPerSecond != 24 && FramesPerSecond != 25 && FramesPerSecond != 29 && FramesPerSecond != 30)
      throw TMidiFileError(Format("unknown SMPTE frame rate %d at offset %zu", FramesPerSecond, Begin + 12), Begin + 12);
    if ((Result.Division & 0xFF) == 0)
      throw TMidiFileError(Format("SMPTE time with 0 ticks per frame at offset %zu", Begin + 12), Begin + 12);
  } else if (Result.Division == 0) {
    throw TMidiFileError(Format("time division of 0 ticks per quarter note at offset %zu", Begin + 12), Begin + 12);
  }

  std::vector<TTempoChange> Tempos;
  uint64_t LastTick = 0;
  size_t Pos = Begin + 8 + HeaderLength;
  for (int Track = 0; Track < Result.TrackCount;) {
    if (Pos >= End)
      throw TMidiFileError(Format("the header announces %u tracks but the file ends after %d at offset %zu",
                                  Result.TrackCount, Track, Pos),
                           Pos);
    if (End - Pos < 8)
      throw TMidiFileError(Format("track %d ends inside its chunk header at offset %zu", Track + 1, Pos), Pos);
    const uint8_t* p = Bytes.data() + Pos;
    const uint32_t Length = BigEndian32(p + 4);
    if (Length > End - Pos - 8)
      throw TMidiFileError(Format("chunk '%s' of %u bytes at offset %zu extends beyond the end of the file",
                                  ChunkName(p).c_str(), Length, Pos),
                           Pos);
    // Chunks of other types may sit between the tracks; readers skip them.
    if (std::memcmp(p, "MTrk", 4) == 0) {
      TTrackParser Parser(Bytes, Track, Pos + 8, Pos + 8 + Length);
      LastTick = std::max(LastTick, Parser.Parse(Result.Events, Tempos));
      ++Track;
    }
    Pos += 8 + size_t(Length);
  }

  // Tracks were appended one after the other, so a stable sort by tick leaves events of
  // one time in track order and, within a track, in file order.
  std::stable_sort(Result.Events.begin(), Result.Events.end(),
                   [](const TMidiFileEvent& a, const TMidiFileEvent& b) { return a.Tick < b.Tick; });
  TTimeMap Times(Result.Division, std::move(Tempos));
  Result.TempoChanges = Times.TempoChanges();
  for (TMidiFileEvent& Event : Result.Events) Event.Time = Times.SecondsAt(Event.Tick);
  Result.Duration = Times.SecondsAt(LastTick);
  return Result;
}

TMidiFile ReadMidiFile(const std::string& Path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> File(std::fopen(Path.c_str(), "rb"), std::fclose);
  if (!File) throw TMidiFileError("cannot open " + Path + ": " + std::strerror(errno), 0);
  std::vector<uint8_t> Bytes;
  uint8_t Chunk[65536];
  size_t Count;
  while ((Count = std::fread(Chunk, 1, sizeof Chunk, File.get())) > 0) Bytes.insert(Bytes.end(), Chunk, Chunk + Count);
  if (std::ferror(File.get())) throw TMidiFileError("cannot read " + Path + ": " + std::strerror(errno), 0);
  try {
    return ParseMidiFile(Bytes);
  } catch (const TMidiFileError& Error) {
    throw TMidiFileError(Path + ": " + Error.what(), Error.Offset());
  }
}
