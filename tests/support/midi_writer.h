// Builds Standard MIDI Files in code for tests and example songs.
//
//   TMidiWriter Song(480);                       // 480 ticks per quarter note, format 1
//   Song.AddTrack().Tempo(100).TrackName("conductor");
//   TMidiTrackWriter& Piano = Song.AddTrack();
//   Piano.ProgramChange(0, 0).Controller(0, 7, 100);
//   Piano.Note(0, 60, 90, 480).Wait(480).Note(0, 64, 90, 480);
//   Song.Save(Path);                             // or Song.Bytes()
//
// Each track has a cursor in ticks; events go at the cursor, Wait moves it on (delta
// times in ticks), At sets it. Note writes the note-on at the cursor and its note-off
// Length ticks later without moving the cursor, so chords are several Note calls. Events
// of one tick are written in the order they were added. Channels are 0..15 (9 is the
// General MIDI percussion channel). Every track ends with an end-of-track event at its
// last event or cursor, whichever is later, unless OmitEndOfTrack was called.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

// A variable-length quantity: 7 bits per byte, most significant first.
std::vector<uint8_t> MidiVarLen(uint32_t Value);

class TMidiTrackWriter {
public:
  TMidiTrackWriter& Wait(uint32_t DeltaTicks);
  TMidiTrackWriter& At(uint64_t Tick);
  uint64_t Cursor() const { return FCursor; }

  TMidiTrackWriter& NoteOn(int Channel, int Key, int Velocity);
  TMidiTrackWriter& NoteOff(int Channel, int Key, int Velocity = 0);
  TMidiTrackWriter& Note(int Channel, int Key, int Velocity, uint32_t LengthTicks);
  TMidiTrackWriter& KeyPressure(int Channel, int Key, int Value);
  TMidiTrackWriter& Controller(int Channel, int Number, int Value);
  TMidiTrackWriter& ProgramChange(int Channel, int Program);
  // Bank select (controller 0, and controller 32 when BankLsb >= 0), then the program.
  TMidiTrackWriter& Program(int Channel, int BankMsb, int Program, int BankLsb = -1);
  TMidiTrackWriter& ChannelPressure(int Channel, int Value);
  // Bend from -8192 to 8191; 0 is the centre.
  TMidiTrackWriter& PitchWheel(int Channel, int Bend);

  TMidiTrackWriter& Tempo(double BeatsPerMinute);
  TMidiTrackWriter& TempoMicroseconds(uint32_t MicrosecondsPerQuarter);
  TMidiTrackWriter& TrackName(std::string_view Name);
  TMidiTrackWriter& Meta(uint8_t Type, const std::vector<uint8_t>& Data);
  // A system-exclusive message; Data follows the 0xF0 (end it with 0xF7).
  TMidiTrackWriter& SysEx(const std::vector<uint8_t>& Data);
  // Bytes written verbatim after the event's delta time (for malformed events).
  TMidiTrackWriter& Raw(const std::vector<uint8_t>& Bytes);
  TMidiTrackWriter& OmitEndOfTrack();

  // The chunk's content (events with delta times, without the chunk header).
  std::vector<uint8_t> Serialize(bool RunningStatus) const;

private:
  struct TEvent {
    uint64_t Tick;
    std::vector<uint8_t> Bytes;  // status byte first
    bool ChannelMessage;
  };
  TMidiTrackWriter& Channel(int Status, int Channel, std::initializer_list<int> Data);
  TMidiTrackWriter& Add(std::vector<uint8_t> Bytes, bool ChannelMessage);

  std::vector<TEvent> FEvents;
  uint64_t FCursor = 0;
  bool FEndOfTrack = true;
};

class TMidiWriter {
public:
  explicit TMidiWriter(uint16_t TicksPerQuarter = 480, uint16_t FileFormat = 1)
      : Division(TicksPerQuarter), Format(FileFormat) {}

  uint16_t Division;           // header division word (ticks per quarter, or SMPTE)
  uint16_t Format;             // header format word
  bool RunningStatus = false;  // leave out repeated channel status bytes

  // SMPTE time: FramesPerSecond 24, 25, 29 (29.97) or 30, and ticks per frame.
  void SetSmpte(int FramesPerSecond, int TicksPerFrame);
  TMidiTrackWriter& AddTrack();
  TMidiTrackWriter& Track(size_t Index) { return FTracks.at(Index); }
  size_t TrackCount() const { return FTracks.size(); }

  std::vector<uint8_t> Bytes() const;
  // Throws std::runtime_error when the file cannot be written.
  void Save(const std::string& Path) const;

private:
  std::deque<TMidiTrackWriter> FTracks;  // a deque keeps references to tracks valid
};
