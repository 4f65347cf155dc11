/*
 * Lays out a SoundFont 2 file from plain lists of samples, instruments and presets. Build nests
 * the info, sample and table chunks in one RIFF chunk. The tables refer to each other by index and
 * to the sample data by frame position, so SampleData and HydraChunks must walk the samples in the
 * same order with the same spacing. The tone helpers fill in a small playable bank, which a test
 * can change before building.
 */
#include "tests/support/sf2_writer.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

std::vector<uint8_t> Chunk(const char* Id, const std::vector<uint8_t>& Body) { return RiffChunk(Id, Body); }

std::vector<uint8_t> ZString(const std::string& Text) {
  std::vector<uint8_t> Body(Text.begin(), Text.end());
  Body.push_back(0);
  // The padding is part of the text, so the chunk size itself is even: "Tone" takes 6 bytes, "abc"
  // takes 4.
  if (Body.size() & 1) Body.push_back(0);
  return Body;
}

constexpr uint32_t GuardFrames = 46;  // zero frames the format asks after each sample

// Writes the bag, generator and modulator tables of a zone list; returns nothing, appends.
void WriteZones(const std::vector<TSf2Zone>& Zones, TByteWriter& Bags, TByteWriter& Gens,
                TByteWriter& Mods, uint16_t& GenIndex, uint16_t& ModIndex) {
  for (const TSf2Zone& Zone : Zones) {
    // A bag stores only where its zone starts; the next bag's start is its end. The indices
    // therefore run on from one preset or instrument to the next. If the first zone has three
    // generators, the second bag holds 3.
    Bags.U16(GenIndex);
    Bags.U16(ModIndex);
    for (const TSf2Gen& G : Zone.Gens) {
      Gens.U16(G.Oper);
      Gens.U16(G.Amount);
      ++GenIndex;
    }
    for (const TSf2Mod& M : Zone.Mods) {
      Mods.U16(M.SrcOper);
      Mods.U16(M.DestOper);
      Mods.U16(static_cast<uint16_t>(M.Amount));
      Mods.U16(M.AmtSrcOper);
      Mods.U16(M.TransOper);
      ++ModIndex;
    }
  }
}

}  // namespace

// The index returned is the amount a SampleID generator needs to refer to this sample.
uint16_t TSf2Writer::AddSample(const TSf2Sample& Sample) {
  Samples.push_back(Sample);
  return static_cast<uint16_t>(Samples.size() - 1);
}

uint16_t TSf2Writer::AddInstrument(const TSf2Instrument& Instrument) {
  Instruments.push_back(Instrument);
  return static_cast<uint16_t>(Instruments.size() - 1);
}

uint16_t TSf2Writer::AddPreset(const TSf2Preset& Preset) {
  Presets.push_back(Preset);
  return static_cast<uint16_t>(Presets.size() - 1);
}

std::vector<uint8_t> TSf2Writer::InfoChunks() const {
  TByteWriter Ifil;
  Ifil.U16(VersionMajor);
  Ifil.U16(VersionMinor);
  return Concat({Chunk("ifil", Ifil.Bytes), Chunk("isng", ZString("EMU8000")),
                 Chunk("INAM", ZString(BankName))});
}

std::vector<uint8_t> TSf2Writer::SampleData() const {
  TByteWriter Smpl;
  for (const TSf2Sample& S : Samples) {
    for (int16_t F : S.Frames) Smpl.U16(static_cast<uint16_t>(F));
    for (uint32_t I = 0; I < GuardFrames; ++I) Smpl.U16(0);
  }
  // The padding follows the last sample, so it shifts no sample position.
  Smpl.Bytes.resize(Smpl.Bytes.size() + PaddingBytes, 0);
  return Smpl.Bytes;
}

std::vector<uint8_t> TSf2Writer::Build() const {
  return RiffChunk("RIFF", Concat({{'s', 'f', 'b', 'k'},
                                   RiffList("INFO", InfoChunks()),
                                   RiffList("sdta", RiffChunk("smpl", SampleData())),
                                   RiffList("pdta", HydraChunks())}));
}

std::vector<uint8_t> TSf2Writer::HydraChunks() const {
  TByteWriter Shdr;
  uint32_t Position = 0;
  for (const TSf2Sample& S : Samples) {
    Shdr.Name20(S.Name);
    // Positions count frames, not bytes, from the start of the sample data. After a first sample
    // of 100 frames the second starts at 146, past the guard frames. The end position is one past
    // the last frame.
    Shdr.U32(Position);
    Shdr.U32(Position + static_cast<uint32_t>(S.Frames.size()));
    Shdr.U32(Position + S.LoopStart);
    Shdr.U32(Position + S.LoopEnd);
    Shdr.U32(S.SampleRate);
    Shdr.U8(S.OriginalKey);
    Shdr.U8(static_cast<uint8_t>(S.Correction));
    Shdr.U16(S.Link);
    Shdr.U16(S.Type);
    Position += static_cast<uint32_t>(S.Frames.size()) + GuardFrames;
  }
  // Each table closes with an extra record. The format requires it even when the list is empty.
  Shdr.Name20("EOS");
  for (int I = 0; I < 5; ++I) Shdr.U32(0);
  Shdr.U8(0);
  Shdr.U8(0);
  Shdr.U16(0);
  Shdr.U16(0);

  // Preset side.
  TByteWriter Phdr, Pbag, Pgen, Pmod;
  uint16_t GenIndex = 0, ModIndex = 0, BagIndex = 0;
  for (const TSf2Preset& P : Presets) {
    Phdr.Name20(P.Name);
    Phdr.U16(P.Program);
    Phdr.U16(P.Bank);
    // Like bags, presets store only their first zone's index, so the count must be taken before
    // this preset's zones are added to it.
    Phdr.U16(BagIndex);
    Phdr.U32(0);
    Phdr.U32(0);
    Phdr.U32(0);
    WriteZones(P.Zones, Pbag, Pgen, Pmod, GenIndex, ModIndex);
    BagIndex = static_cast<uint16_t>(BagIndex + P.Zones.size());
  }
  Phdr.Name20("EOP");
  Phdr.U16(0);
  Phdr.U16(0);
  // The closing record holds the total number of bags, which is where the last preset's zones end.
  Phdr.U16(BagIndex);
  Phdr.U32(0);
  Phdr.U32(0);
  Phdr.U32(0);
  // This last bag likewise ends the generators and modulators of the final zone.
  Pbag.U16(GenIndex);
  Pbag.U16(ModIndex);
  Pgen.U16(0);
  Pgen.U16(0);
  for (int I = 0; I < 5; ++I) Pmod.U16(0);

  // Instrument side.
  TByteWriter Inst, Ibag, Igen, Imod;
  // The instrument tables are separate from the preset tables, so their indices start again from
  // 0.
  GenIndex = ModIndex = BagIndex = 0;
  for (const TSf2Instrument& I : Instruments) {
    Inst.Name20(I.Name);
    Inst.U16(BagIndex);
    WriteZones(I.Zones, Ibag, Igen, Imod, GenIndex, ModIndex);
    BagIndex = static_cast<uint16_t>(BagIndex + I.Zones.size());
  }
  Inst.Name20("EOI");
  Inst.U16(BagIndex);
  Ibag.U16(GenIndex);
  Ibag.U16(ModIndex);
  Igen.U16(0);
  Igen.U16(0);
  for (int I = 0; I < 5; ++I) Imod.U16(0);

  // The format fixes this order, with modulators before generators on both sides.
  return Concat({Chunk("phdr", Phdr.Bytes), Chunk("pbag", Pbag.Bytes), Chunk("pmod", Pmod.Bytes),
                 Chunk("pgen", Pgen.Bytes), Chunk("inst", Inst.Bytes), Chunk("ibag", Ibag.Bytes),
                 Chunk("imod", Imod.Bytes), Chunk("igen", Igen.Bytes), Chunk("shdr", Shdr.Bytes)});
}

void TSf2Writer::WriteFile(const std::string& Path) const { WriteBytes(Path, Build()); }

TSf2Sample LoopedTone(int16_t Amplitude) {
  TSf2Sample S;
  S.Name = "Tone";
  // Fifty frames up and fifty down make one period. 2200 frames hold exactly 22 periods, so the
  // loop joins without a break in the wave.
  for (int i = 0; i < 2200; ++i) S.Frames.push_back((i / 50) % 2 == 0 ? Amplitude : static_cast<int16_t>(-Amplitude));
  S.LoopStart = 0;
  S.LoopEnd = 2200;
  return S;
}

TSf2Writer ToneBank(int16_t Amplitude, int16_t ReleaseTc) {
  TSf2Writer W;
  W.AddSample(LoopedTone(Amplitude));
  W.AddInstrument({"Tone",
                   {TSf2Zone{{{TGenerator::ReleaseVolEnv, Sf2Amount(ReleaseTc)},
                              {TGenerator::SampleModes, 1},
                              {TGenerator::SampleID, 0}},
                             {}}}});
  W.AddPreset({"Tone", 0, 0, {TSf2Zone{{{TGenerator::Instrument, 0}}, {}}}});
  return W;
}

TSf2Writer ToneBank(const std::vector<TTonePreset>& Presets) {
  TSf2Writer W = ToneBank();
  // This must be a copy, because the preset it comes from is cleared next.
  const std::vector<TSf2Zone> Zones = W.Presets.front().Zones;
  W.Presets.clear();
  // TSf2Preset takes the program before the bank, the reverse of TTonePreset.
  for (const TTonePreset& P : Presets) W.AddPreset({P.Name, P.Program, P.Bank, Zones});
  return W;
}

TTempDir::TTempDir() {
  std::string Pattern = (std::filesystem::temp_directory_path() / "zorimvel-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so Pattern then holds the real folder name.
  if (mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = Pattern;
}

TTempDir::~TTempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code Ignored;
  std::filesystem::remove_all(FPath, Ignored);
}
