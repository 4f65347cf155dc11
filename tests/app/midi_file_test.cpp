// The Standard MIDI File reader: merging tracks in time order, tempo maps across tracks,
// SMPTE time, running status, skipped events, and malformed files, each of which must end
// in a TMidiFileError that names the place.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/midi_file.h"
#include "tests/support/midi_writer.h"

namespace {

// Flat form of an event for comparison. Packed holds the status byte lowest, then the first and
// second data bytes: 0x643C90 is note-on (0x90) on channel 0, key 0x3C = 60, velocity 0x64 = 100.
struct TShort {
  double Time;
  uint32_t Packed;
  int Track;
};

std::vector<TShort> Shorts(const TMidiFile& File) {
  std::vector<TShort> Out;
  for (const TMidiFileEvent& Event : File.Events) Out.push_back({Event.Time, Event.Packed(), Event.Track});
  return Out;
}

// Times are compared within 1e-9 s because they come from floating-point tempo arithmetic; bytes
// and track numbers must match exactly. The size check guards the indexing below, but a fatal
// assertion in a helper returns only from the helper, so the calling test goes on.
void ExpectEvents(const TMidiFile& File, const std::vector<TShort>& Expected) {
  const std::vector<TShort> Got = Shorts(File);
  ASSERT_EQ(Got.size(), Expected.size());
  for (size_t i = 0; i < Got.size(); ++i) {
    EXPECT_NEAR(Got[i].Time, Expected[i].Time, 1e-9) << "event " << i;
    EXPECT_EQ(Got[i].Packed, Expected[i].Packed) << std::hex << "event " << i;
    EXPECT_EQ(Got[i].Track, Expected[i].Track) << "event " << i;
  }
}

// The tempo map is shared by the whole song: tempo events in tracks 0 and 2 must also move the
// notes of track 1, which has none of its own.
TEST(MidiFile, MergesTracksAndFollowsTempoChangesOfAnyTrack) {
  TMidiWriter Song(480);
  Song.AddTrack().Tempo(120).Wait(960).Tempo(60);  // 0.5 s per quarter, from tick 960 1 s
  TMidiTrackWriter& Piano = Song.AddTrack();
  Piano.ProgramChange(0, 5).NoteOn(0, 60, 100);
  Piano.Wait(480).NoteOff(0, 60).Wait(480).NoteOn(0, 62, 90).Wait(480).NoteOff(0, 62, 64);
  TMidiTrackWriter& Other = Song.AddTrack();
  Other.Controller(3, 7, 100);  // tick 0, after the piano's tick-0 events
  // At takes an absolute tick and Wait a relative one, so this track ends at 2400 + 240 = 2640. A
  // bend of -8192 is the lowest value and is stored as 0 in both data bytes, hence 0x0000E3 below.
  Other.At(1920).Tempo(240).At(2400).PitchWheel(3, -8192).Wait(240);  // ends at 2640

  const TMidiFile File = ParseMidiFile(Song.Bytes());
  EXPECT_EQ(File.Format, 1);
  EXPECT_EQ(File.TrackCount, 3);
  // Two changes come from track 0 and one from track 2. The count includes the 120 at tick 0.
  EXPECT_EQ(File.TempoChanges, 3u);
  ExpectEvents(File, {
                         {0.0, 0x05C0, 1},
                         {0.0, 0x643C90, 1},
                         {0.0, 0x6407B3, 2},
                         {0.5, 0x003C80, 1},
                         {1.0, 0x5A3E90, 1},
                         {2.0, 0x403E80, 1},
                         {3.25, 0x0000E3, 2},  // 1 s at 120, 1 s per quarter to 1920, 0.25 s at 240
                     });
  // Duration runs to the last end of track, not to the last event: the bend at 3.25 s is followed
  // by 240 ticks, half a quarter at 0.25 s per quarter, giving 3.375 s.
  EXPECT_NEAR(File.Duration, 3.375, 1e-9);
  EXPECT_EQ(File.Events[1].Channel(), 0);
  EXPECT_EQ(File.Events[1].Data1, 60);
  EXPECT_EQ(File.Events[1].Data2, 100);
  // Tick keeps the position within the file beside the computed time, so 3.25 s is still tick
  // 2400.
  EXPECT_EQ(File.Events[6].Tick, 2400u);
}

// Merging has to be stable: equal times are ordered by track number, and within one track by
// position in the file.
TEST(MidiFile, EventsOfOneTimeKeepTrackThenFileOrder) {
  TMidiWriter Song(96);
  TMidiTrackWriter& First = Song.AddTrack();
  TMidiTrackWriter& Second = Song.AddTrack();
  // The second track is filled before the first in each round, so the order of the writer calls
  // differs from the expected order and cannot produce it by accident.
  for (int i = 0; i < 4; ++i) {
    Second.Controller(1, 10, i);
    First.Controller(0, 10, i);
  }
  Second.Wait(1).Controller(1, 11, 0);
  First.Wait(1).Controller(0, 11, 0);
  const TMidiFile File = ParseMidiFile(Song.Bytes());
  std::vector<uint32_t> Order;
  for (const TMidiFileEvent& Event : File.Events) Order.push_back(Event.Packed());
  // At tick 0 all four events of channel 0 precede the four of channel 1; the values 0 to 3 in the
  // top byte show that the file order survived. The two controller 11 events at tick 1 follow,
  // again first track first.
  EXPECT_EQ(Order, (std::vector<uint32_t>{0x000AB0, 0x010AB0, 0x020AB0, 0x030AB0, 0x000AB1, 0x010AB1, 0x020AB1,
                                          0x030AB1, 0x000BB0, 0x000BB1}));
}

TEST(MidiFile, RunningStatusSysExAndOtherMetaEvents) {
  // Builds the same song with or without repeated status bytes, so the two parses can be compared
  // event by event. The second constructor argument is the file format, here 0.
  auto Build = [](bool RunningStatus) {
    TMidiWriter Song(480, 0);
    Song.RunningStatus = RunningStatus;
    TMidiTrackWriter& Track = Song.AddTrack();
    Track.TrackName("lead").Note(2, 60, 80, 100).Note(2, 64, 80, 100).Note(2, 67, 80, 100);
    // The SysEx and the text event further on sit between channel messages, so the reader must
    // skip exactly their length to find the next delta time. Neither appears among the events.
    Track.Wait(100).SysEx({0x7E, 0x7F, 0x09, 0x01, 0xF7}).ChannelPressure(2, 30).ChannelPressure(2, 40);
    Track.KeyPressure(2, 60, 5).Meta(0x01, {'h', 'i'}).PitchWheel(2, 8191).Program(2, 1, 48, 3);
    return Song.Bytes();
  };
  const TMidiFile Plain = ParseMidiFile(Build(false));
  const std::vector<uint8_t> Compact = Build(true);
  const TMidiFile Running = ParseMidiFile(Compact);
  // Proves that the compact file really left out status bytes; otherwise the comparison below
  // would test nothing.
  EXPECT_LT(Compact.size(), Build(false).size());
  EXPECT_EQ(Plain.Format, 0);
  ExpectEvents(Running, Shorts(Plain));
  ASSERT_EQ(Plain.Events.size(), 13u);  // 6 note events, 2 pressures, key pressure, bend, 3 bank/program
  // Channel pressure has a single data byte, so the second one stays 0: 30 is 0x1E and packs to
  // 0x1ED2.
  EXPECT_EQ(Plain.Events[6].Packed(), 0x1ED2u);
  EXPECT_EQ(Plain.Events[7].Packed(), 0x28D2u);
  EXPECT_EQ(Plain.Events[8].Packed(), 0x053CA2u);
  // The bend is stored with an offset of 8192: 8191 + 8192 = 16383, which is 0x7F in both 7-bit
  // halves.
  EXPECT_EQ(Plain.Events[9].Packed(), 0x7F7FE2u);
  // Program expands to three events in a fixed order: controller 0 with bank 1, controller 32 with
  // 3, then program 48 = 0x30. The bank has to arrive before the program change that uses it.
  EXPECT_EQ(Plain.Events[10].Packed(), 0x0100B2u);
  EXPECT_EQ(Plain.Events[11].Packed(), 0x0320B2u);
  EXPECT_EQ(Plain.Events[12].Packed(), 0x30C2u);

  // A writer that relies on running status across a meta event is still understood.
  TMidiWriter Loose(480, 0);
  // The raw bytes carry no status, so they reuse 0x94 from before the meta event. A note-on with
  // velocity 0 is passed on as it stands and is not turned into a note-off: 0x003294.
  Loose.AddTrack().NoteOn(4, 50, 70).Meta(0x06, {'x'}).Raw({0x32, 0x00});
  ExpectEvents(ParseMidiFile(Loose.Bytes()), {{0, 0x463294, 0}, {0, 0x003294, 0}});
}

// With an SMPTE division the time is ticks / (frames per second * ticks per frame), for example
// 500 / (25 * 40) = 0.5 s. Rate 29 stands for 30000/1001, so 30000 ticks at 100 per frame are 300
// frames, or 10.01 s.
TEST(MidiFile, SmpteTimeIgnoresTempo) {
  struct TCase {
    int FramesPerSecond, TicksPerFrame;
    uint32_t Ticks;
    double Seconds;
  };
  for (const TCase& Case : {TCase{25, 40, 500, 0.5}, TCase{24, 10, 480, 2.0}, TCase{30, 4, 60, 0.5},
                            TCase{29, 100, 30000, 10.01}}) {  // 29: 30000/1001 frames per second
    TMidiWriter Song;
    Song.SetSmpte(Case.FramesPerSecond, Case.TicksPerFrame);
    // At tempo 30 a quarter lasts 2 s, so a reader that applied the tempo would miss the expected
    // times. The event is not counted in TempoChanges either.
    Song.AddTrack().Tempo(30).Wait(Case.Ticks).NoteOn(9, 36, 127);
    const TMidiFile File = ParseMidiFile(Song.Bytes());
    ASSERT_EQ(File.Events.size(), 1u);
    EXPECT_NEAR(File.Events[0].Time, Case.Seconds, 1e-9) << Case.FramesPerSecond;
    EXPECT_EQ(File.TempoChanges, 0u);
  }
}

TEST(MidiFile, TrackWithoutEndOfTrackAndForeignChunksAreAccepted) {
  TMidiWriter Song;
  Song.AddTrack().Note(0, 60, 100, 480).OmitEndOfTrack();
  // The header chunk takes 8 + 6 = 14 bytes, so the insertion below lands directly before the
  // track. The foreign chunk has an odd length of 3 and no padding byte, so the reader must
  // advance by exactly the stated length.
  std::vector<uint8_t> Bytes = Song.Bytes();
  // A chunk of an unknown type between the header and the track is skipped.
  Bytes.insert(Bytes.begin() + 14, {'X', 'y', 'z', 'w', 0, 0, 0, 3, 1, 2, 3});
  const TMidiFile File = ParseMidiFile(Bytes);
  ExpectEvents(File, {{0, 0x643C90, 0}, {0.5, 0x3C80, 0}});
  // Without an end-of-track event the duration ends at the track's last event; 480 ticks last 0.5
  // s although no tempo is given.
  EXPECT_NEAR(File.Duration, 0.5, 1e-12);
}

TEST(MidiFile, RiffWrappedFileKeepsFileOffsetsInMessages) {
  TMidiWriter Song;
  Song.AddTrack().Raw({0x3C, 0x40});  // data bytes without any status
  const std::vector<uint8_t> Smf = Song.Bytes();
  // The RIFF size field stays 0, and the reader still has to reach the track data: the expected
  // error comes from inside the track.
  std::vector<uint8_t> Riff{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
  const uint32_t Length = static_cast<uint32_t>(Smf.size());
  // RIFF lengths are little-endian, unlike the big-endian lengths inside the MIDI data.
  for (int Shift = 0; Shift < 32; Shift += 8) Riff.push_back(static_cast<uint8_t>(Length >> Shift));
  Riff.insert(Riff.end(), Smf.begin(), Smf.end());
  try {
    ParseMidiFile(Riff);
    FAIL() << "no error";
  } catch (const TMidiFileError& Error) {
    EXPECT_STREQ(Error.what(), "running status without a previous status byte in track 1 at offset 43");
    EXPECT_EQ(Error.Offset(), 43u);  // 20 bytes of RIFF headers + 14 header + 8 track header + 1 delta
  }
}

// A valid one-track file whose track data is Track, with the header's fields as given.
std::vector<uint8_t> FileWith(const std::vector<uint8_t>& Track, uint16_t Tracks = 1, uint16_t Division = 480,
                              uint16_t Format = 1) {
  // Fixes the offsets that the malformed cases expect: format at 8, track count at 10, division at
  // 12, MTrk at 14, its length at 18 and the track data from 22. No end-of-track event is added,
  // so Track is used byte for byte.
  std::vector<uint8_t> Out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
  for (uint16_t v : {Format, Tracks, Division}) {
    Out.push_back(static_cast<uint8_t>(v >> 8));
    Out.push_back(static_cast<uint8_t>(v));
  }
  Out.insert(Out.end(), {'M', 'T', 'r', 'k'});
  const uint32_t Length = static_cast<uint32_t>(Track.size());
  for (int Shift = 24; Shift >= 0; Shift -= 8) Out.push_back(static_cast<uint8_t>(Length >> Shift));
  Out.insert(Out.end(), Track.begin(), Track.end());
  return Out;
}

TEST(MidiFile, MalformedFilesReportWhatAndWhere) {
  const std::vector<uint8_t> EndOfTrack{0x00, 0xFF, 0x2F, 0x00};
  std::vector<uint8_t> HugeChunk = FileWith(EndOfTrack);
  HugeChunk[18] = 0x7F;  // MTrk length 0x7F000004
  std::vector<uint8_t> ShortHeader = FileWith(EndOfTrack);
  ShortHeader[7] = 4;
  std::vector<uint8_t> LongHeader = FileWith(EndOfTrack);
  // Sets the third length byte, making the header length 0x1006 = 4102, far more than the file
  // holds.
  LongHeader[6] = 0x10;
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Message;
    size_t Offset;
  };
  // An event cut off by the end of its track is reported where its delta time starts: in "ends
  // inside a delta" the first event fills 22 to 24, so the offset is 25. A wrong byte is reported
  // at its own position, as with the second 0x90 at 25. In an SMPTE division the high byte is the
  // negated frame rate: 0xE9 is -23, and 0xE7 is -25 with 0 ticks in the low byte.
  const TCase Cases[] = {
      {"empty", {}, "not a Standard MIDI File", 0},
      {"wave file", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0}, "not a Standard MIDI File", 0},
      {"header only", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1}, "not a Standard MIDI File", 0},
      {"header too short", ShortHeader, "header chunk of 4 bytes at offset 0 is too short", 0},
      {"header beyond the file", LongHeader, "header chunk at offset 0 extends beyond the end of the file", 0},
      {"format 2", FileWith(EndOfTrack, 1, 480, 2), "MIDI file format 2 (independent sequences) is not supported", 8},
      {"format 7", FileWith(EndOfTrack, 1, 480, 7), "unknown MIDI file format 7 at offset 8", 8},
      {"no tracks", FileWith(EndOfTrack, 0), "the MIDI file has no tracks", 10},
      {"zero division", FileWith(EndOfTrack, 1, 0), "time division of 0 ticks per quarter note at offset 12", 12},
      {"SMPTE 23 fps", FileWith(EndOfTrack, 1, 0xE928), "unknown SMPTE frame rate 23 at offset 12", 12},
      {"SMPTE 0 ticks", FileWith(EndOfTrack, 1, 0xE700), "SMPTE time with 0 ticks per frame at offset 12", 12},
      {"absurd track count", FileWith(EndOfTrack, 65535),
       "the header announces 65535 tracks but the file ends after 1 at offset 26", 26},
      {"chunk beyond the file", HugeChunk,
       "chunk 'MTrk' of 2130706436 bytes at offset 14 extends beyond the end of the file", 14},
      {"delta of five bytes", FileWith({0x81, 0x81, 0x81, 0x81, 0x00, 0x90, 0x3C, 0x40}),
       "variable-length quantity longer than 4 bytes in track 1 at offset 22", 22},
      {"ends inside a note", FileWith({0x00, 0x90, 0x3C}), "track 1 ends inside an event at offset 22", 22},
      {"ends inside a delta", FileWith({0x00, 0xC0, 0x05, 0x83}), "track 1 ends inside an event at offset 25", 25},
      {"sysex beyond the track", FileWith({0x00, 0xF0, 0x10, 0x7E, 0xF7}), "track 1 ends inside an event at offset 22",
       22},
      {"meta beyond the track", FileWith({0x00, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x41}),
       "track 1 ends inside an event at offset 26", 26},
      {"running status first", FileWith({0x00, 0x3C, 0x40}),
       "running status without a previous status byte in track 1 at offset 23", 23},
      {"status inside a message", FileWith({0x00, 0x90, 0x3C, 0x90, 0x00, 0xFF, 0x2F, 0x00}),
       "status byte 0x90 where a data byte belongs in track 1 at offset 25", 25},
      {"system common byte", FileWith({0x00, 0xF2, 0x00, 0x00}), "unexpected status byte 0xF2 in track 1 at offset 23",
       23},
      {"short tempo", FileWith({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}), "tempo event with 2 data bytes in track 1 at offset 22",
       22},
  };
  for (const TCase& Case : Cases) {
    try {
      const TMidiFile File = ParseMidiFile(Case.Bytes);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << Case.Name << ": no error";
    } catch (const TMidiFileError& Error) {
      EXPECT_EQ(Error.what(), Case.Message) << Case.Name;
      EXPECT_EQ(Error.Offset(), Case.Offset) << Case.Name;
    }
  }
}

TEST(MidiFile, DamagedFilesNeverCrashOrAllocateOutOfProportion) {
  TMidiWriter Song(480);
  Song.RunningStatus = true;
  Song.AddTrack().Tempo(90).TrackName("conductor").Wait(1920).Tempo(140);
  for (int Channel = 0; Channel < 3; ++Channel) {
    TMidiTrackWriter& Track = Song.AddTrack();
    Track.Program(Channel, 0, Channel * 8).SysEx({0x41, 0x10, 0xF7});
    for (int i = 0; i < 40; ++i) Track.Note(Channel, 40 + i, 90, 120).Controller(Channel, 1, i).Wait(60);
  }
  const std::vector<uint8_t> Good = Song.Bytes();
  // Each of the three channels gives 2 events for bank and program, then 40 rounds of note-on,
  // note-off and controller: 3 * 122 = 366. This shows the undamaged song parses before it is
  // damaged.
  ASSERT_EQ(ParseMidiFile(Good).Events.size(), 3u * (2 + 40 * 3));

  // Every truncation is an error: the last chunk's length always runs past the end.
  for (size_t Length = 0; Length < Good.size(); ++Length)
    EXPECT_THROW(ParseMidiFile(std::span(Good).first(Length)), TMidiFileError) << Length;

  // Random damage either parses or raises TMidiFileError; nothing else, and never more
  // events than half the file's bytes (an event takes at least two).
  std::mt19937 Random(2024);
  // The generator has a fixed seed, so a failing round can be repeated.
  for (int Round = 0; Round < 3000; ++Round) {
    std::vector<uint8_t> Bytes = Good;
    // One to six bytes are overwritten. A position may be hit twice or receive its old value, so a
    // round may also leave a valid file.
    const int Damage = 1 + static_cast<int>(Random() % 6);
    for (int i = 0; i < Damage; ++i) Bytes[Random() % Bytes.size()] = static_cast<uint8_t>(Random());
    // An exception of another type is not caught here and fails the test.
    try {
      const TMidiFile File = ParseMidiFile(Bytes);
      // With running status the shortest event is one delta byte and one data byte, which gives
      // the bound.
      EXPECT_LE(File.Events.size(), Bytes.size() / 2);
      // Written as a comparison that must be true, so NaN fails as well as a negative time.
      for (const TMidiFileEvent& Event : File.Events) ASSERT_TRUE(Event.Time >= 0) << Round;
    } catch (const TMidiFileError& Error) {
      // An offset equal to the size is allowed: it means the file ended where more was expected.
      EXPECT_LE(Error.Offset(), Bytes.size()) << Error.what();
    }
  }
}

TEST(MidiFile, ReadsFromDiskAndNamesTheFileInErrors) {
  const std::string Dir = ::testing::TempDir();
  const std::string Path = Dir + "/midi_file_test.mid";
  TMidiWriter Song(240);
  Song.AddTrack().Tempo(100).Note(1, 70, 100, 240);
  Song.Save(Path);
  const TMidiFile File = ReadMidiFile(Path);
  // At tempo 100 a quarter lasts 0.6 s, and the note is 240 ticks long, one quarter at this
  // division.
  ExpectEvents(File, {{0, 0x644691, 0}, {0.6, 0x4681, 0}});

  const std::string Text = Dir + "/midi_file_test.txt";
  std::FILE* Out = std::fopen(Text.c_str(), "wb");
  ASSERT_NE(Out, nullptr);
  std::fputs("hello, this is no song", Out);
  // Closing flushes the buffered text, so the reader finds it on disk.
  std::fclose(Out);
  try {
    ReadMidiFile(Text);
    FAIL() << "no error";
  } catch (const TMidiFileError& Error) {
    EXPECT_EQ(std::string(Error.what()), Text + ": not a Standard MIDI File");
  }
  try {
    ReadMidiFile(Dir + "/no such file.mid");
    FAIL() << "no error";
  } catch (const TMidiFileError& Error) {
    // A file that cannot be opened gets another form of message, with the path inside it and the
    // system's error text at the end.
    EXPECT_EQ(std::string(Error.what()), "cannot open " + Dir + "/no such file.mid: No such file or directory");
  }
  std::filesystem::remove(Path);
  std::filesystem::remove(Text);
}

}  // namespace
