// The SoundFont file reader: file names, RIFF structure, INFO rules, format errors and
// quiet endings, hydra tables, and the preset-name queries.
#include <gtest/gtest.h>

#include <cstring>

#include "banks/bank_model.h"
#include "platform/message_sink.h"
#include "tests/support/sf2_writer.h"

namespace {

// A format error names the file, says what was wrong (Detail, or "malformed" when there
// is no detail) and where: the chunk and its offset.
::testing::AssertionResult IsFormatError(const std::vector<std::string>& Messages, const std::string& File,
                                         const std::string& Detail) {
  // Exactly one message is allowed, so an error reported twice, or followed by a second complaint,
  // fails here too.
  if (Messages.size() != 1) return ::testing::AssertionFailure() << Messages.size() << " messages";
  // With the detail "Bad ROM string size!" the message must begin with that text followed by
  // (chunk "; with no detail it must begin with malformed chunk ".
  const std::string Start = "Error in file \"" + File + "\": " + (Detail.empty() ? "malformed chunk \"" : Detail + " (chunk \"");
  // Asking rfind to look only at position 0 makes this a prefix test. The chunk id and the offset
  // number themselves are not compared, so a wrong id or offset would still pass.
  if (Messages[0].rfind(Start, 0) != 0 || Messages[0].find("\" at offset ") == std::string::npos)
    return ::testing::AssertionFailure() << Messages[0];
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> Text(const std::string& S) { return std::vector<uint8_t>(S.begin(), S.end()); }

// RIFF sizes are little-endian: 0x01020304 becomes the bytes 04 03 02 01.
std::vector<uint8_t> U32(uint32_t V) {
  return {static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V >> 16),
          static_cast<uint8_t>(V >> 24)};
}

// A raw LIST whose declared size may differ from its content.
std::vector<uint8_t> RawList(const char* Type, const std::vector<uint8_t>& Body, int SizeDelta) {
  // The size counts the four type bytes plus the body, as RIFF requires, and SizeDelta shifts only
  // this number, never the bytes written. No pad byte follows an odd body, so the next list then
  // starts at an odd offset.
  return Concat({Text("LIST"), U32(static_cast<uint32_t>(4 + Body.size() + SizeDelta)), Text(Type), Body});
}

// A playable bank: one looped sample, one instrument, presets as asked.
TSf2Writer SmallBank(int PresetCount = 1) {
  TSf2Writer W;
  TSf2Sample S;
  S.Name = "Sine";
  // A ramp that ends at 199 * 100 = 19900, inside the range of int16_t.
  for (int I = 0; I < 200; ++I) S.Frames.push_back(static_cast<int16_t>(I * 100));
  S.LoopStart = 50;
  S.LoopEnd = 150;
  W.AddSample(S);
  // Sample and instrument references are indexes in the order of adding, so 0 means the one just
  // added. The SoundFont format wants SampleID last in an instrument zone and Instrument last in a
  // preset zone.
  W.AddInstrument({"Inst", {TSf2Zone{{{TGenerator::SampleModes, 1}, {TGenerator::SampleID, 0}}, {}}}});
  for (int P = 0; P < PresetCount; ++P) {
    // The remainder and the quotient together give each preset its own number pair: P = 5 gives 5
    // and 0, P = 130 would give 2 and 1.
    W.AddPreset({"Preset " + std::to_string(P), static_cast<uint16_t>(P % 128), static_cast<uint16_t>(P / 128),
                 {TSf2Zone{{{TGenerator::Instrument, 0}}, {}}}});
  }
  return W;
}

std::vector<uint8_t> SfbkFile(const std::vector<uint8_t>& Lists) {
  return RiffChunk("RIFF", Concat({Text("sfbk"), Lists}));
}

std::vector<uint8_t> SdtaList(const TSf2Writer& W) { return RiffList("sdta", RiffChunk("smpl", W.SampleData())); }

struct TLoad {
  // Held by pointer, so a TLoad can be returned and reassigned without copying or moving the bank
  // itself.
  std::unique_ptr<TSf2Riff> Bank;
  std::vector<std::string> Messages;
};

// Calls that give no name all write to the same bank.sf2, so a bank kept from an earlier call
// refers to a file whose content has since been replaced.
TLoad LoadBytes(const TTempDir& Dir, const std::vector<uint8_t>& Bytes, const std::string& Name = "bank.sf2") {
  // The recorder has to exist before the bank, because the whole load, messages included, happens
  // in the TSf2Riff constructor. The texts are taken before the recorder goes out of scope.
  TRecordingMessageSink Recorder;
  WriteBytes(Dir.File(Name), Bytes);
  TLoad Result;
  Result.Bank = std::make_unique<TSf2Riff>(Dir.File(Name));
  Result.Messages = Recorder.Texts();
  return Result;
}

// Returns 0 both for a missing preset table and for an empty one; tests that care about the
// difference ask has_value() themselves.
size_t PresetCount(const TSf2Riff& Bank) { return Bank.AllPresets ? Bank.AllPresets->size() : 0; }

TEST(Sf2Reader, LoadsAWrittenBankWithoutMessages) {
  TTempDir Dir;
  TLoad L = LoadBytes(Dir, SmallBank().Build());
  EXPECT_TRUE(L.Messages.empty());
  EXPECT_EQ(L.Bank->FileType, BankFileSf2);
  EXPECT_EQ(L.Bank->FileName, Dir.File("bank.sf2"));
  ASSERT_EQ(PresetCount(*L.Bank), 1u);
  EXPECT_EQ(L.Bank->AllSamples->size(), 1u);
  // The sample data starts right after the "smpl" chunk header of the second list.
  const std::vector<uint8_t> File = SmallBank().Build();
  // A chunk header is a four-byte id and a four-byte size, so 8 bytes before the first sample byte
  // lies the id.
  EXPECT_EQ(std::memcmp(File.data() + L.Bank->SampleFPos - 8, "smpl", 4), 0);
  // The size is in bytes of the whole written sample block, not in frames.
  EXPECT_EQ(L.Bank->SampleChunkSize, static_cast<int64_t>(SmallBank().SampleData().size()));
}

TEST(Sf2Reader, FileNamesAndExtensions) {
  TTempDir Dir;
  const std::vector<uint8_t> Bytes = SmallBank().Build();
  WriteBytes(Dir.File("plain.sf2"), Bytes);
  WriteBytes(Dir.File("upper.SF2"), Bytes);
  {
    TRecordingMessageSink Recorder;
    TSf2Riff Bank(Dir.File("plain"));  // the extension is added
    EXPECT_EQ(Bank.FileType, BankFileSf2);
    EXPECT_EQ(Bank.FileName, Dir.File("plain.sf2"));
    // The extension is matched without regard to case, and the name is kept usable on file systems
    // that do care about it.
    TSf2Riff Upper(Dir.File("upper.SF2"));
    EXPECT_EQ(Upper.FileType, BankFileSf2);
    EXPECT_TRUE(Recorder.Texts().empty());
  }
  // The content is a valid bank each time, so only the name can cause the refusal.
  for (const char* Name : {"group.sfgrp", "sound.wav", "bank.sf3"}) {
    WriteBytes(Dir.File(Name), Bytes);
    TRecordingMessageSink Recorder;
    TSf2Riff Bank(Dir.File(Name));
    EXPECT_EQ(Bank.FileType, BankFileFailed) << Name;
    EXPECT_FALSE(Bank.AllPresets.has_value()) << Name;
    EXPECT_EQ(Recorder.Texts(), std::vector<std::string>{"Unknown file format: " + Dir.File(Name)}) << Name;
  }
}

TEST(Sf2Reader, MissingFileFailsQuietly) {
  TTempDir Dir;
  TRecordingMessageSink Recorder;
  TSf2Riff Bank(Dir.File("absent.sf2"));
  EXPECT_EQ(Bank.FileType, BankFileFailed);
  EXPECT_FALSE(Bank.AllPresets.has_value());
  // Nothing is thrown and nothing is reported, so FileType is the caller's only sign that the file
  // could not be opened.
  EXPECT_TRUE(Recorder.Texts().empty());
}

// Files that end the reader: the type left behind, whether presets exist, and the message.
struct TStructureCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  uint8_t FileType;
  // An empty string is not silence: it expects the "malformed chunk" wording.
  std::string Detail;  // "-" for no message
};

TEST(Sf2Reader, StructureErrorsAndQuietEndings) {
  TTempDir Dir;
  // One good bank supplies all the lists, so each case differs from a loadable file in a single
  // place.
  const TSf2Writer W = SmallBank();
  const std::vector<uint8_t> Info = RiffList("INFO", W.InfoChunks());
  const std::vector<uint8_t> Sdta = SdtaList(W);
  const std::vector<uint8_t> Pdta = RiffList("pdta", W.HydraChunks());
  std::vector<uint8_t> Sm24Bank;
  {
    // Version 2.01 with an "sm24" chunk: the chunk is taken where "pdta" belongs.
    const std::vector<uint8_t> Smpl = W.SampleData();
    // One byte for each 16-bit sample is the right size for "sm24", so the failure comes from the
    // version and not from a size check.
    Sm24Bank = SfbkFile(Concat({Info, RiffList("sdta", Concat({RiffChunk("smpl", Smpl),
                                                               RiffChunk("sm24", std::vector<uint8_t>(Smpl.size() / 2))})),
                                Pdta}));
  }
  // BankFileNone is left when the form is not "sfbk" or INFO is absent, BankFileFailed when the
  // structure breaks. A foreign list in place of "pdta" still leaves BankFileSf2, so that type
  // alone does not promise presets. The leading space in " List size <4!" is part of the message
  // and has to match.
  const std::vector<TStructureCase> Cases = {
      {"not RIFF", Concat({Text("RIFX"), U32(4), Text("sfbk")}), BankFileFailed, ""},
      {"other form", RiffChunk("RIFF", Concat({Text("WAVE"), Info})), BankFileNone, "-"},
      {"no INFO list", SfbkFile(Concat({Sdta, Pdta})), BankFileNone, "-"},
      {"INFO list size below 4", SfbkFile(Concat({Text("LIST"), U32(3), Text("INFO"), Sdta, Pdta})), BankFileFailed,
       " List size <4!"},
      {"INFO with 2 stray bytes", SfbkFile(Concat({RawList("INFO", Concat({W.InfoChunks(), {0, 0}}), 0), Sdta, Pdta})),
       BankFileFailed, "-"},
      {"INFO with 3 stray bytes", SfbkFile(Concat({RawList("INFO", Concat({W.InfoChunks(), {0, 0, 0}}), 0), Sdta, Pdta})),
       BankFileFailed, "-"},
      {"no LIST where pdta belongs", SfbkFile(Concat({Info, Sdta, RiffChunk("JUNK", {1, 2})})), BankFileFailed, "-"},
      {"LIST of another type where pdta belongs", SfbkFile(Concat({Info, Sdta, RiffList("xyzw", W.HydraChunks())})),
       BankFileSf2, "-"},
      {"sm24 in a 2.01 bank", Sm24Bank, BankFileFailed, "-"},
      {"pdta list size below 4", SfbkFile(Concat({Info, Sdta, Text("LIST"), U32(2), Text("pdta")})), BankFileFailed,
       " List size <4!"},
  };
  for (const TStructureCase& C : Cases) {
    TLoad L = LoadBytes(Dir, C.Bytes);
    EXPECT_EQ(L.Bank->FileType, C.FileType) << C.Name;
    EXPECT_EQ(PresetCount(*L.Bank), 0u) << C.Name;
    if (C.Detail == "-") {
      EXPECT_TRUE(L.Messages.empty()) << C.Name;
    } else {
      EXPECT_TRUE(IsFormatError(L.Messages, Dir.File("bank.sf2"), C.Detail)) << C.Name;
    }
  }
}

TEST(Sf2Reader, InfoTextLimits) {
  TTempDir Dir;
  const TSf2Writer W = SmallBank();
  const std::vector<uint8_t> Sdta = SdtaList(W);
  const std::vector<uint8_t> Pdta = RiffList("pdta", W.HydraChunks());
  struct TCase {
    const char* Id;
    size_t Size;
    std::string Detail;  // empty: loads
  };
  // The pairs pin the limits from both sides: a comment of 65536 bytes loads and one of 65537
  // fails, a bank name of 256 bytes loads and one of 258 fails.
  const std::vector<TCase> Cases = {
      {"ICMT", 65536, ""},       {"ICMT", 65537, "Bad comment string size!"},
      {"INAM", 256, ""},         {"INAM", 258, "Bad bank string size!"},
      {"ICRD", 258, "Bad creation date string size!"},
      {"IPRD", 258, "Bad product target string size!"},
      {"IENG", 258, "Bad engineers string size!"},
      {"ICOP", 258, "Bad copyright string size!"},
      {"ISFT", 258, "Bad software tool string size!"},
      {"isng", 258, "Bad sound engine string size!"},
      {"irom", 258, "Bad ROM string size!"},
      {"ABCD", 400, ""},  // any other text may be as long as the list
  };
  for (const TCase& C : Cases) {
    // The text is all 'a' with no terminating zero, so the accepted sizes also show that the
    // reader does not insist on a terminator.
    const std::vector<uint8_t> Info = RiffList("INFO", Concat({W.InfoChunks(), RiffChunk(C.Id, std::vector<uint8_t>(C.Size, 'a'))}));
    TLoad L = LoadBytes(Dir, SfbkFile(Concat({Info, Sdta, Pdta})));
    const std::string What = std::string(C.Id) + " " + std::to_string(C.Size);
    if (C.Detail.empty()) {
      EXPECT_TRUE(L.Messages.empty()) << What;
      EXPECT_EQ(PresetCount(*L.Bank), 1u) << What;
    } else {
      EXPECT_EQ(L.Bank->FileType, BankFileFailed) << What;
      EXPECT_TRUE(IsFormatError(L.Messages, Dir.File("bank.sf2"), C.Detail)) << What;
    }
  }
  // A text running past the end of its list.
  const std::vector<uint8_t> Overrun =
      Concat({W.InfoChunks(), Text("ICMT"), U32(64)});
  // The INFO list ends right after the ICMT header, while the 64 bytes it claims do follow in the
  // file. The error therefore comes from the list's bound and not from reaching the end of the
  // file.
  TLoad L = LoadBytes(Dir, SfbkFile(Concat({RawList("INFO", Overrun, 0), std::vector<uint8_t>(64, 0), Sdta, Pdta})));
  EXPECT_EQ(L.Bank->FileType, BankFileFailed);
  EXPECT_TRUE(IsFormatError(L.Messages, Dir.File("bank.sf2"), ""));
}

TEST(Sf2Reader, InfoListOverstatingItsSizeByUpToThreeBytesLoads) {
  TTempDir Dir;
  const TSf2Writer W = SmallBank();
  // The declared end falls inside the next list's "LIST" id. A reader that goes on from the end of
  // the last INFO chunk still finds that list, whereas real stray bytes, as in the structure
  // cases, would stand in its way.
  for (int Over : {1, 2, 3}) {
    TLoad L = LoadBytes(Dir, SfbkFile(Concat({RawList("INFO", W.InfoChunks(), Over), SdtaList(W),
                                              RiffList("pdta", W.HydraChunks())})));
    EXPECT_TRUE(L.Messages.empty()) << Over;
    EXPECT_EQ(L.Bank->FileType, BankFileSf2) << Over;
    EXPECT_EQ(PresetCount(*L.Bank), 1u) << Over;
  }
}

TEST(Sf2Reader, Sm24SizeCheckIn204Banks) {
  TTempDir Dir;
  TSf2Writer W = SmallBank();
  // The version is stored in the INFO list, so it must be set before InfoChunks() or Build() is
  // called.
  W.VersionMajor = 2;
  W.VersionMinor = 4;
  const std::vector<uint8_t> Smpl = W.SampleData();
  const size_t Half = Smpl.size() / 2;
  struct TCase {
    size_t Sm24Size;
    bool Warns;
  };
  // The extra byte allows for an odd half rounded up to even: 201 samples take 402 bytes in "smpl"
  // and 202 in "sm24". Anything shorter than half, or two bytes longer, draws the warning.
  for (const TCase& C : {TCase{Half, false}, TCase{Half + 1, false}, TCase{Half - 1, true}, TCase{Half + 2, true}}) {
    // Odd sizes are followed by the format's pad byte.
    const std::vector<uint8_t> Sdta =
        RiffList("sdta", Concat({RiffChunk("smpl", Smpl), RiffChunk("sm24", std::vector<uint8_t>(C.Sm24Size))}));
    TLoad L = LoadBytes(Dir, SfbkFile(Concat({RiffList("INFO", W.InfoChunks()), Sdta, RiffList("pdta", W.HydraChunks())})));
    // A wrong size is only a warning; the presets load in all four cases.
    EXPECT_EQ(PresetCount(*L.Bank), 1u) << C.Sm24Size;
    EXPECT_EQ(L.Messages, C.Warns ? std::vector<std::string>{"SF2: Aargghhh!!!"} : std::vector<std::string>{})
        << C.Sm24Size;
  }
  // A 2.04 bank without "sm24" reads on from the same place.
  TLoad L = LoadBytes(Dir, W.Build());
  EXPECT_EQ(PresetCount(*L.Bank), 1u);
  EXPECT_TRUE(L.Messages.empty());
}

TEST(Sf2Reader, HydraChunkRules) {
  TTempDir Dir;
  TSf2Writer W = SmallBank();
  W.Presets[0].Bank = 16384;  // MSB 128 written as MSB * 128 + LSB
  TLoad L = LoadBytes(Dir, W.Build());
  ASSERT_EQ(PresetCount(*L.Bank), 1u);
  // 16384 / 128 = 128, the bank number that the name queries treat as drums.
  EXPECT_EQ((*L.Bank->AllPresets)[0]->Bank, 128);

  // An unknown chunk ends the hydra: the tables after it stay empty (here the sample
  // headers, so the instrument's zone has no sample).
  const TSf2Writer Plain = SmallBank();
  std::vector<uint8_t> Hydra = Plain.HydraChunks();
  const std::vector<uint8_t> Shdr = RiffChunk("shdr", {});
  // Only the four id bytes are searched for, since the size of the empty chunk built here differs
  // from that of the real one.
  auto ShdrAt = std::search(Hydra.begin(), Hydra.end(), Shdr.begin(), Shdr.begin() + 4);
  ASSERT_NE(ShdrAt, Hydra.end());
  // The insertion is a complete chunk, an id and a size of 0, so the reader meets an unknown id in
  // a sound structure. RiffList wraps the hydra afterwards and so counts these 8 bytes in the list
  // size.
  Hydra.insert(ShdrAt, {'x', 'y', 'z', 'w', 0, 0, 0, 0});
  L = LoadBytes(Dir, SfbkFile(Concat({RiffList("INFO", Plain.InfoChunks()), SdtaList(Plain), RiffList("pdta", Hydra)})));
  ASSERT_EQ(PresetCount(*L.Bank), 1u);
  // The table is absent rather than empty, yet the preset and instrument read before it remain.
  EXPECT_FALSE(L.Bank->AllSamples.has_value());
  EXPECT_EQ((*L.Bank->AllInsts)[0]->SplitIGENs[1].iSampleData, nullptr);
}

TEST(Sf2Reader, ChunksClaimingMoreThanTheFileHoldsAreCut) {
  TTempDir Dir;
  const TSf2Writer W = SmallBank();
  // The last hydra chunk claims 1 GB: only the records present are read, and nothing
  // of that size is allocated.
  std::vector<uint8_t> Hydra = W.HydraChunks();
  std::vector<uint8_t> Bytes = SfbkFile(Concat({RiffList("INFO", W.InfoChunks()), SdtaList(W), RiffList("pdta", Hydra)}));
  const std::vector<uint8_t> ShdrId = Text("shdr");
  // Taking the last match avoids bytes in the sample data or names that happen to spell the id;
  // the sample headers close the file.
  auto ShdrAt = std::find_end(Bytes.begin(), Bytes.end(), ShdrId.begin(), ShdrId.end());
  const std::vector<uint8_t> Huge = U32(1u << 30);
  // Overwrites the four size bytes after the id in the finished file, so the enclosing list and
  // RIFF sizes stay true and only this chunk lies.
  std::copy(Huge.begin(), Huge.end(), ShdrAt + 4);
  TLoad L = LoadBytes(Dir, Bytes);
  ASSERT_TRUE(L.Bank->AllSamples.has_value());
  EXPECT_EQ(L.Bank->AllSamples->size(), 1u);
}

TEST(Sf2Reader, PresetNameQueries) {
  TTempDir Dir;
  TSf2Writer W = SmallBank(3);
  // One preset goes to the drum bank 128 and one to a melodic bank other than 0, placed so that
  // file order and bank order differ.
  W.Presets[1].Bank = 128;
  W.Presets[1].Program = 0;
  W.Presets[2].Bank = 8;
  W.Presets[2].Program = 16;
  TLoad L = LoadBytes(Dir, W.Build());
  std::vector<TPresetNameLine> Lines;
  EXPECT_EQ(L.Bank->GetPresetNames(Lines, false), 3);
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[0].Text, "000:000 = Preset 0");
  EXPECT_EQ(Lines[1].Text, "128:000 = Preset 1");
  // Bank 8 comes after bank 128: the lines follow the order of AllPresets and are not sorted.
  EXPECT_EQ(Lines[2].Text, "008:016 = Preset 2");
  // The line points at the bank's own preset object, so it must not be used after the bank is
  // gone.
  EXPECT_EQ(Lines[2].Preset, (*L.Bank->AllPresets)[2].get());
  // Each query replaces the content of Lines instead of adding to it, which is why the drum preset
  // is now at index 0.
  EXPECT_EQ(L.Bank->GetPresetNames(Lines, true), 1);
  EXPECT_EQ(Lines[0].Text, "128:000 = Preset 1");
  L.Bank->GetPresetNamesOnly(Lines);
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[1].Text, "Preset 1");
  EXPECT_EQ(L.Bank->GetPresetName(8, 16), "Preset 2");
  EXPECT_EQ(L.Bank->GetPresetName(8, 17), "");

  // Without drums, DrumsOnly lists everything.
  TLoad Melodic = LoadBytes(Dir, SmallBank(2).Build());
  EXPECT_EQ(Melodic.Bank->GetPresetNames(Lines, true), 2);

  // A one-preset bank answers every name request and lists its preset for drums only.
  TSf2Writer One = SmallBank(1);
  One.Presets[0].Bank = 3;
  TLoad Single = LoadBytes(Dir, One.Build());
  // The preset sits at 3:0, yet a request for 77:5 finds it, because with a single preset the
  // asked numbers are ignored.
  EXPECT_EQ(Single.Bank->GetPresetName(77, 5), "Preset 0");
  EXPECT_EQ(Single.Bank->GetPresetNames(Lines, true), 1);
  EXPECT_EQ(Lines[0].Text, "003:000 = Preset 0");
}

TEST(Sf2Reader, IsGMFromThePresetCount) {
  TTempDir Dir;
  // One preset short of the 128 General MIDI programs is enough to lose the flag.
  EXPECT_FALSE(LoadBytes(Dir, SmallBank(127).Build()).Bank->IsGM);
  EXPECT_TRUE(LoadBytes(Dir, SmallBank(128).Build()).Bank->IsGM);
}

TEST(Sf2Reader, NamesBecomeUtf8ForDisplay) {
  EXPECT_EQ(SingleByteToUtf8("Piano"), "Piano");
  // 0xE9 is U+00E9, which UTF-8 spreads over two bytes, C3 A9.
  EXPECT_EQ(SingleByteToUtf8("Caf\xe9"), "Caf\xc3\xa9");
  // 0x93 and 0x94 are curly quotes in Windows-1252 but control codes in Latin-1, so this fixes the
  // code page. Each becomes three bytes, so a converted name can be longer than the original.
  EXPECT_EQ(SingleByteToUtf8("\x93Q\x94"), "\xe2\x80\x9cQ\xe2\x80\x9d");
}

}  // namespace
