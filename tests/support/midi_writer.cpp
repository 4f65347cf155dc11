/*
 * Collects MIDI events as encoded bytes and turns them into a Standard MIDI File. The event calls
 * on a track end in Add, which stamps the bytes with the track's cursor, an absolute tick. Sorting
 * and delta times wait until Serialize, so a song can be written in any time order. The file
 * writer serialises its tracks in the order they were added and puts a header with the length
 * before each.
 */
#include "tests/support/midi_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// Built from the last byte back: the low seven bits have a clear top bit, and each higher group
// goes in front with 0x80 set, meaning more bytes follow. 200 becomes 0x81 0x48, and 0 is still
// one byte.
std::vector<uint8_t> MidiVarLen(uint32_t Value) {
  std::vector<uint8_t> Bytes{static_cast<uint8_t>(Value & 0x7F)};
  while (Value >>= 7) Bytes.insert(Bytes.begin(), static_cast<uint8_t>(0x80 | (Value & 0x7F)));
  return Bytes;
}

TMidiTrackWriter& TMidiTrackWriter::Wait(uint32_t DeltaTicks) {
  FCursor += DeltaTicks;
  return *this;
}

// Tick may lie before events already added, since Serialize sorts them.
TMidiTrackWriter& TMidiTrackWriter::At(uint64_t Tick) {
  FCursor = Tick;
  return *this;
}

// ChannelMessage tells Serialize whether the first byte is a status that running status may leave
// out.
TMidiTrackWriter& TMidiTrackWriter::Add(std::vector<uint8_t> Bytes, bool ChannelMessage) {
  FEvents.push_back({FCursor, std::move(Bytes), ChannelMessage});
  return *this;
}

// The masks keep data bytes from being read as status bytes, so out-of-range values wrap: channel
// 16 becomes 0, and so does velocity 128.
TMidiTrackWriter& TMidiTrackWriter::Channel(int Status, int Chan, std::initializer_list<int> Data) {
  std::vector<uint8_t> Bytes{static_cast<uint8_t>(Status | (Chan & 0x0F))};
  for (int Value : Data) Bytes.push_back(static_cast<uint8_t>(Value & 0x7F));
  return Add(std::move(Bytes), true);
}

TMidiTrackWriter& TMidiTrackWriter::NoteOn(int Chan, int Key, int Velocity) { return Channel(0x90, Chan, {Key, Velocity}); }
TMidiTrackWriter& TMidiTrackWriter::NoteOff(int Chan, int Key, int Velocity) { return Channel(0x80, Chan, {Key, Velocity}); }

// The cursor moves only while the note-off is stamped. As that note-off is added at once, it
// precedes a later note-on of the same key on the same tick, so a repeated note is not cut off.
TMidiTrackWriter& TMidiTrackWriter::Note(int Chan, int Key, int Velocity, uint32_t LengthTicks) {
  NoteOn(Chan, Key, Velocity);
  const uint64_t Start = FCursor;
  FCursor += LengthTicks;
  NoteOff(Chan, Key);
  FCursor = Start;
  return *this;
}

TMidiTrackWriter& TMidiTrackWriter::KeyPressure(int Chan, int Key, int Value) { return Channel(0xA0, Chan, {Key, Value}); }
TMidiTrackWriter& TMidiTrackWriter::Controller(int Chan, int Number, int Value) {
  return Channel(0xB0, Chan, {Number, Value});
}
TMidiTrackWriter& TMidiTrackWriter::ProgramChange(int Chan, int Program) { return Channel(0xC0, Chan, {Program}); }

TMidiTrackWriter& TMidiTrackWriter::Program(int Chan, int BankMsb, int Prog, int BankLsb) {
  // The bank must come first: a synthesizer applies the selected bank at the next program change.
  Controller(Chan, 0, BankMsb);
  if (BankLsb >= 0) Controller(Chan, 32, BankLsb);
  return ProgramChange(Chan, Prog);
}

TMidiTrackWriter& TMidiTrackWriter::ChannelPressure(int Chan, int Value) { return Channel(0xD0, Chan, {Value}); }

TMidiTrackWriter& TMidiTrackWriter::PitchWheel(int Chan, int Bend) {
  // The wire value is unsigned with its centre at 8192, sent low seven bits first, so a bend of 0
  // gives the data bytes 0 and 64. Clamping holds larger bends at the end of the range instead of
  // letting them wrap.
  const int Value = std::clamp(Bend + 8192, 0, 16383);
  return Channel(0xE0, Chan, {Value & 0x7F, Value >> 7});
}

TMidiTrackWriter& TMidiTrackWriter::Tempo(double BeatsPerMinute) {
  return TempoMicroseconds(static_cast<uint32_t>(std::lround(60e6 / BeatsPerMinute)));
}

TMidiTrackWriter& TMidiTrackWriter::TempoMicroseconds(uint32_t Micros) {
  // The tempo is a 24-bit big-endian number: 120 beats per minute is 500000 microseconds, written
  // 07 A1 20.
  return Meta(0x51, {static_cast<uint8_t>(Micros >> 16), static_cast<uint8_t>(Micros >> 8), static_cast<uint8_t>(Micros)});
}

TMidiTrackWriter& TMidiTrackWriter::TrackName(std::string_view Name) {
  return Meta(0x03, std::vector<uint8_t>(Name.begin(), Name.end()));
}

TMidiTrackWriter& TMidiTrackWriter::Meta(uint8_t Type, const std::vector<uint8_t>& Data) {
  std::vector<uint8_t> Bytes{0xFF, Type};
  const std::vector<uint8_t> Length = MidiVarLen(static_cast<uint32_t>(Data.size()));
  Bytes.insert(Bytes.end(), Length.begin(), Length.end());
  Bytes.insert(Bytes.end(), Data.begin(), Data.end());
  return Add(std::move(Bytes), false);
}

TMidiTrackWriter& TMidiTrackWriter::SysEx(const std::vector<uint8_t>& Data) {
  std::vector<uint8_t> Bytes{0xF0};
  // In a file, the length counts what follows 0xF0, including the closing 0xF7.
  const std::vector<uint8_t> Length = MidiVarLen(static_cast<uint32_t>(Data.size()));
  Bytes.insert(Bytes.end(), Length.begin(), Length.end());
  Bytes.insert(Bytes.end(), Data.begin(), Data.end());
  return Add(std::move(Bytes), false);
}

TMidiTrackWriter& TMidiTrackWriter::Raw(const std::vector<uint8_t>& Bytes) { return Add(Bytes, false); }

TMidiTrackWriter& TMidiTrackWriter::OmitEndOfTrack() {
  FEndOfTrack = false;
  return *this;
}

std::vector<uint8_t> TMidiTrackWriter::Serialize(bool RunningStatus) const {
  std::vector<TEvent> Events = FEvents;
  // The sort must be stable: events on one tick keep their order, so a bank select stays before
  // its program change.
  std::stable_sort(Events.begin(), Events.end(), [](const TEvent& a, const TEvent& b) { return a.Tick < b.Tick; });
  // A Wait after the last event lengthens the track, while a note-off beyond the cursor still
  // comes before the end.
  uint64_t End = FCursor;
  if (!Events.empty()) End = std::max(End, Events.back().Tick);
  if (FEndOfTrack) Events.push_back({End, {0xFF, 0x2F, 0x00}, false});

  std::vector<uint8_t> Out;
  uint64_t Tick = 0;
  uint8_t Running = 0;
  for (const TEvent& Event : Events) {
    const std::vector<uint8_t> Delta = MidiVarLen(static_cast<uint32_t>(Event.Tick - Tick));
    Out.insert(Out.end(), Delta.begin(), Delta.end());
    Tick = Event.Tick;
    auto First = Event.Bytes.begin();
    if (Event.ChannelMessage) {
      // With running status, 90 3C 5A followed by 90 40 5A is written as 90 3C 5A 40 5A. A Running
      // of 0 matches no channel status, so the first message is written whole.
      if (RunningStatus && Event.Bytes[0] == Running) ++First;
      Running = Event.Bytes[0];
    } else {
      Running = 0;  // a strict reader forgets running status after meta and sysex events
    }
    Out.insert(Out.end(), First, Event.Bytes.end());
  }
  return Out;
}

void TMidiWriter::SetSmpte(int FramesPerSecond, int TicksPerFrame) {
  // The high byte is the negated frame rate, whose set top bit marks SMPTE time: 25 frames of 40
  // ticks give 0xE728.
  Division = static_cast<uint16_t>((static_cast<uint8_t>(-FramesPerSecond) << 8) | (TicksPerFrame & 0xFF));
}

TMidiTrackWriter& TMidiWriter::AddTrack() { return FTracks.emplace_back(); }

std::vector<uint8_t> TMidiWriter::Bytes() const {
  auto Put32 = [](std::vector<uint8_t>& Out, uint32_t v) {
    for (int Shift = 24; Shift >= 0; Shift -= 8) Out.push_back(static_cast<uint8_t>(v >> Shift));
  };
  auto Put16 = [](std::vector<uint8_t>& Out, uint16_t v) {
    Out.push_back(static_cast<uint8_t>(v >> 8));
    Out.push_back(static_cast<uint8_t>(v));
  };
  std::vector<uint8_t> Out{'M', 'T', 'h', 'd'};
  Put32(Out, 6);
  Put16(Out, Format);
  Put16(Out, static_cast<uint16_t>(FTracks.size()));
  Put16(Out, Division);
  for (const TMidiTrackWriter& Track : FTracks) {
    const std::vector<uint8_t> Data = Track.Serialize(RunningStatus);
    Out.insert(Out.end(), {'M', 'T', 'r', 'k'});
    Put32(Out, static_cast<uint32_t>(Data.size()));
    Out.insert(Out.end(), Data.begin(), Data.end());
  }
  return Out;
}

void TMidiWriter::Save(const std::string& Path) const {
  const std::vector<uint8_t> Data = Bytes();
  std::FILE* File = std::fopen(Path.c_str(), "wb");
  if (!File) throw std::runtime_error("cannot create " + Path + ": " + std::strerror(errno));
  const bool Written = std::fwrite(Data.data(), 1, Data.size(), File) == Data.size();
  // Buffered data may fail only when the file is closed, so fclose is checked too, and it comes
  // first so that the file is closed even after a short write.
  if (std::fclose(File) != 0 || !Written) throw std::runtime_error("cannot write " + Path);
}
