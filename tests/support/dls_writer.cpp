/*
 * Serializes plain descriptions of waves, instruments and articulation into nested RIFF chunks,
 * from the inside out: a function fills a byte buffer, then has it wrapped under its tag.
 * TDlsWriter keeps copies of what is added and turns them into bytes only when Build or one of the
 * piece functions runs, so its public fields may still be changed before that. Regions name waves
 * by index, which ties them to the order of Waves. Counts, indexes and loops are written as given,
 * without checks, so a test can describe a file that contradicts itself. The fuzz seeds at the end
 * are composed with the same writer.
 */
#include "tests/support/dls_writer.h"

#include "tests/support/riff_bytes.h"

namespace {

std::vector<uint8_t> InfoName(const std::string& Name) {
  std::vector<uint8_t> Text(Name.begin(), Name.end());
  Text.push_back(0);
  return RiffList("INFO", RiffChunk("INAM", Text));
}

}  // namespace

std::vector<uint8_t> DlsWaveSampleChunk(const TDlsWaveSample& Sample) {
  TByteWriter B;
  // Size of the fixed part, this field included: 4 + 2 + 2 + 4 + 4 + 4 = 20. The loop record below
  // is not counted here; it states its own size, 16.
  B.U32(20);
  B.U16(Sample.UnityNote);
  // The cast keeps the two's complement bits: a fine tune of -20 is written as 0xFFEC.
  B.U16(static_cast<uint16_t>(Sample.FineTune));
  B.U32(static_cast<uint32_t>(Sample.Gain));
  B.U32(0);  // options
  B.U32(Sample.Loop ? 1 : 0);
  if (Sample.Loop) {
    B.U32(16);
    B.U32(0);  // forward loop
    B.U32(Sample.Loop->Start);
    B.U32(Sample.Loop->Length);
  }
  return RiffChunk("wsmp", B.Bytes);
}

std::vector<uint8_t> DlsArticulationChunk(const std::vector<TDlsConnection>& Connections) {
  TByteWriter B;
  // Size of the header alone, this field and the count. The connection blocks follow it at 12
  // bytes each, four words and a 32-bit scale.
  B.U32(8);
  B.U32(static_cast<uint32_t>(Connections.size()));
  for (const TDlsConnection& C : Connections) {
    B.U16(C.Source);
    B.U16(C.Control);
    B.U16(C.Destination);
    B.U16(C.Transform);
    B.U32(static_cast<uint32_t>(C.Scale));
  }
  return RiffChunk("art1", B.Bytes);
}

std::vector<uint8_t> DlsInstrumentListItem(const TDlsInstrument& Instrument) {
  TByteWriter Header;
  // Only the number in the header is replaced by DeclaredRegions. The list below still holds the
  // real regions, so a file can declare five and contain two.
  Header.U32(Instrument.DeclaredRegions.value_or(static_cast<uint32_t>(Instrument.Regions.size())));
  Header.U32(Instrument.Bank);
  Header.U32(Instrument.Program);
  TByteWriter Regions;
  for (const TDlsRegion& R : Instrument.Regions) {
    TByteWriter Rgnh;
    Rgnh.U16(R.KeyLo);
    Rgnh.U16(R.KeyHi);
    Rgnh.U16(R.VelLo);
    Rgnh.U16(R.VelHi);
    Rgnh.U16(0);  // options
    Rgnh.U16(0);  // key group
    TByteWriter Wlnk;
    Wlnk.U16(0);
    Wlnk.U16(0);
    Wlnk.U32(1);  // left channel
    // Entry of the pool table, the value AddWave returned for the wave. An index past the last
    // wave is written unchanged.
    Wlnk.U32(R.Wave);
    TByteWriter Body;
    Body.Append(RiffChunk("rgnh", Rgnh.Bytes));
    // A region without its own "wsmp" falls back on the wave's in DLS, so leaving the chunk out
    // differs from writing one with default values.
    if (R.Sample) Body.Append(DlsWaveSampleChunk(*R.Sample));
    Body.Append(RiffChunk("wlnk", Wlnk.Bytes));
    if (!R.Connections.empty()) Body.Append(RiffList("lart", DlsArticulationChunk(R.Connections)));
    Regions.Append(RiffList("rgn ", Body.Bytes));
  }
  TByteWriter Body;
  Body.Append(RiffChunk("insh", Header.Bytes));
  Body.Append(RiffList("lrgn", Regions.Bytes));
  if (!Instrument.Connections.empty()) Body.Append(RiffList("lart", DlsArticulationChunk(Instrument.Connections)));
  Body.Append(InfoName(Instrument.Name));
  return RiffList("ins ", Body.Bytes);
}

std::vector<uint8_t> DlsWaveListItem(const TDlsWave& Wave) {
  TByteWriter Fmt;
  // Bytes per frame over all channels: two channels of 16 bits give 2 * 16 / 8 = 4. The byte rate
  // below is derived from it, so 22050 Hz mono at 16 bits gives 44100.
  const uint16_t BlockAlign = static_cast<uint16_t>(Wave.Channels * Wave.BitsPerSample / 8);
  Fmt.U16(Wave.FormatTag);
  Fmt.U16(Wave.Channels);
  Fmt.U32(Wave.SampleRate);
  Fmt.U32(Wave.SampleRate * BlockAlign);
  Fmt.U16(BlockAlign);
  Fmt.U16(Wave.BitsPerSample);
  TByteWriter Data;
  // RawData bypasses the 16-bit conversion, which is how 8-bit data gets into a file. The format
  // fields above are not adapted to it; the caller sets them to match.
  if (!Wave.RawData.empty()) {
    Data.Append(Wave.RawData);
  } else {
    for (int16_t F : Wave.Frames) Data.U16(static_cast<uint16_t>(F));
  }
  TByteWriter Body;
  Body.Append(RiffChunk("fmt ", Fmt.Bytes));
  if (Wave.Sample) Body.Append(DlsWaveSampleChunk(*Wave.Sample));
  if (Wave.Sampler) {
    TByteWriter Smpl;
    for (int I = 0; I < 3; ++I) Smpl.U32(0);  // manufacturer, product, sample period
    Smpl.U32(Wave.Sampler->UnityNote);
    Smpl.U32(Wave.Sampler->PitchFraction);
    Smpl.U32(0);  // SMPTE format
    Smpl.U32(0);  // SMPTE offset
    // The loop count has to agree with whether the record below is written, because a reader finds
    // the loops by this number.
    Smpl.U32(Wave.Sampler->Loop ? 1 : 0);
    Smpl.U32(0);  // sampler data
    if (Wave.Sampler->Loop) {
      Smpl.U32(0);  // identifier
      Smpl.U32(0);  // forward
      Smpl.U32(Wave.Sampler->Loop->Start);
      Smpl.U32(Wave.Sampler->Loop->Start + Wave.Sampler->Loop->Length);
      Smpl.U32(0);  // fraction
      Smpl.U32(0);  // play count: endless
    }
    Body.Append(RiffChunk("smpl", Smpl.Bytes));
  }
  Body.Append(RiffChunk("data", Data.Bytes));
  Body.Append(InfoName(Wave.Name));
  return RiffList("wave", Body.Bytes);
}

std::vector<uint8_t> DlsForm(const std::vector<uint8_t>& Body) {
  // The form type goes inside the chunk, ahead of Body, so the RIFF size counts its four bytes
  // too.
  return RiffChunk("RIFF", Concat({{'D', 'L', 'S', ' '}, Body}));
}

// The returned index is what a region stores in Wave. It holds as long as nothing is inserted or
// removed before that entry in the public Waves.
uint32_t TDlsWriter::AddWave(const TDlsWave& Wave) {
  Waves.push_back(Wave);
  return static_cast<uint32_t>(Waves.size() - 1);
}

uint32_t TDlsWriter::AddInstrument(const TDlsInstrument& Instrument) {
  Instruments.push_back(Instrument);
  return static_cast<uint32_t>(Instruments.size() - 1);
}

std::vector<uint8_t> TDlsWriter::CollectionHeader() const {
  TByteWriter B;
  B.U32(DeclaredInstruments.value_or(static_cast<uint32_t>(Instruments.size())));
  return RiffChunk("colh", B.Bytes);
}

std::vector<uint8_t> TDlsWriter::InstrumentList() const {
  TByteWriter B;
  for (const TDlsInstrument& I : Instruments) B.Append(DlsInstrumentListItem(I));
  return RiffList("lins", B.Bytes);
}

std::vector<uint8_t> TDlsWriter::PoolTable() const {
  // Offsets of each wave list from the start of the pool's data.
  TByteWriter B;
  B.U32(8);
  B.U32(static_cast<uint32_t>(Waves.size()));
  uint32_t Offset = 0;
  for (const TDlsWave& W : Waves) {
    B.U32(Offset);
    // Each wave is serialized just to learn its full length: items of 100 and 60 bytes get offsets
    // 0 and 100. WavePool must go on writing the same items in the same order, or the offsets
    // point into the middle of a wave.
    Offset += static_cast<uint32_t>(DlsWaveListItem(W).size());
  }
  return RiffChunk("ptbl", B.Bytes);
}

std::vector<uint8_t> TDlsWriter::WavePool() const {
  TByteWriter B;
  for (const TDlsWave& W : Waves) B.Append(DlsWaveListItem(W));
  return RiffList("wvpl", B.Bytes);
}

std::vector<uint8_t> TDlsWriter::Build() const {
  TByteWriter Vers;
  Vers.U32(0x00010000);
  Vers.U32(0);
  const std::vector<uint8_t> Head = Concat({CollectionHeader(), RiffChunk("vers", Vers.Bytes)});
  const std::vector<uint8_t> Info = InfoName("Fixture DLS");
  // The pool offsets count from the pool itself, not from the start of the file, so the same table
  // fits both layouts.
  if (WavePoolFirst) return DlsForm(Concat({Head, PoolTable(), WavePool(), InstrumentList(), Info}));
  return DlsForm(Concat({Head, InstrumentList(), PoolTable(), WavePool(), Info}));
}

void TDlsWriter::WriteFile(const std::string& Path) const { WriteBytes(Path, Build()); }

namespace {

// A ramp from -2000 in equal steps: 48 frames with step 61 end at 47 * 61 - 2000 = 867. Length and
// step must stay small enough for the last value to fit 16 bits.
std::vector<int16_t> SeedRamp(size_t Frames, int Step) {
  std::vector<int16_t> Wave(Frames);
  for (size_t I = 0; I < Frames; ++I) Wave[I] = static_cast<int16_t>(static_cast<int>(I) * Step - 2000);
  return Wave;
}

// One block for every row of the translation table, and a few that translate to nothing.
std::vector<TDlsConnection> EveryConnection() {
  // Source, control and destination of each block; the transform is 0 throughout.
  const uint16_t Rows[][3] = {
      {0, 0, 1},   {0, 0, 4},   {0, 0, 260}, {0, 0, 261}, {0, 0, 276}, {0, 0, 277}, {0, 0, 518},
      {0, 0, 519}, {0, 0, 521}, {0, 0, 522}, {0, 0, 524}, {0, 0, 778}, {0, 0, 779}, {0, 0, 781},
      {0, 0, 782}, {0, 0, 784}, {0, 0, 1280}, {0, 0, 1281}, {1, 0, 1}, {1, 0, 3},  {2, 0, 518},
      {2, 0, 778}, {3, 0, 3},   {3, 0, 519}, {3, 0, 524}, {3, 0, 779}, {3, 0, 784}, {5, 0, 3},
      {9, 0, 1},   {9, 0, 3},   {0x81, 0, 3}, {1, 0x81, 3}, {0, 0, 523},
  };
  std::vector<TDlsConnection> Blocks;
  int32_t Units = 100;
  for (const auto& Row : Rows) {
    Blocks.push_back({Row[0], Row[1], Row[2], 0, DlsScale(Units)});
    // Alternates between two values, 100 and -63 (-100 + 37 = -63, then 63 + 37 = 100), so
    // neighbouring rows differ in sign and size.
    Units = -Units + 37;
  }
  return Blocks;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> DlsFuzzSeeds() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Seeds;
  {
    TDlsWriter W;
    TDlsWave Looped;
    Looped.Name = "looped";
    Looped.Frames = SeedRamp(48, 61);
    // The loop covers frames 8 to 39 and so ends inside the 48 frames.
    Looped.Sample = TDlsWaveSample{62, 5, -6 * 655360, TDlsLoop{8, 32}};
    W.AddWave(Looped);
    TDlsWave Sampled;
    Sampled.Name = "sampled";
    Sampled.Frames = SeedRamp(32, -41);
    // The pitch fraction is a quarter of a semitone, 2^30 / 2^32.
    Sampled.Sampler = TDlsSampler{64, 0x40000000u, TDlsLoop{4, 20}};
    W.AddWave(Sampled);
    TDlsInstrument Piano;
    Piano.Name = "piano";
    Piano.Connections = EveryConnection();
    TDlsRegion Low;
    Low.KeyHi = 59;
    Low.Wave = 0;
    TDlsRegion High;
    High.KeyLo = 60;
    // From key 60 up only velocities 20 to 100 find a region; softer and harder notes match none
    // in this instrument.
    High.VelLo = 20;
    High.VelHi = 100;
    High.Wave = 1;
    High.Sample = TDlsWaveSample{70, 0, -3 * 655360, TDlsLoop{6, 12}};
    Piano.Regions = {Low, High};
    W.AddInstrument(Piano);
    // Copied once Piano has its regions, so both instruments share the key split. Bank 256 sets
    // bit 8, which is bank MSB 1, and the connections are replaced as a whole.
    TDlsInstrument Variation = Piano;
    Variation.Name = "piano 2";
    Variation.Bank = 256;
    Variation.Connections = {{2, 0, 518, 0, DlsScale(-1200)}};
    W.AddInstrument(Variation);
    TDlsInstrument Kit;
    Kit.Name = "kit";
    Kit.Bank = DlsDrumBank;
    Kit.Connections = {{0, 0, 4, 0, DlsScale(-100)}};
    TDlsRegion Kick;
    Kick.KeyLo = Kick.KeyHi = 36;
    Kick.Wave = 1;
    Kick.Connections = {{3, 0, 3, 0, 0}, {0, 0, 522, 0, DlsScale(500)}};
    // Starts as a copy of Kick, so every field that must differ is set again below: keys, wave and
    // connections.
    TDlsRegion Snare = Kick;
    Snare.KeyLo = Snare.KeyHi = 38;
    Snare.Wave = 0;
    Snare.Connections = EveryConnection();
    Kit.Regions = {Kick, Snare};
    W.AddInstrument(Kit);
    Seeds.emplace_back("melodic-and-kit.dls", W.Build());
  }
  {
    TDlsWriter W;
    W.WavePoolFirst = true;
    TDlsWave Long;
    Long.Name = "long loop";
    Long.Frames = SeedRamp(64, 29);
    // The start is 2 * 32768 + 4464, far past the 64 frames of the wave: this seed is about large
    // offsets, not about a loop that could sound.
    Long.Sample = TDlsWaveSample{60, -20, 0, TDlsLoop{70000, 100}};
    W.AddWave(Long);
    TDlsWave Eight;
    Eight.Name = "eight";
    Eight.RawData.assign(40, 0x90);
    Eight.BitsPerSample = 8;
    W.AddWave(Eight);
    TDlsWave Stereo;
    Stereo.Name = "stereo";
    // Frames holds interleaved values, so with two channels these 40 values make 20 stereo frames.
    Stereo.Frames = SeedRamp(40, 13);
    Stereo.Channels = 2;
    W.AddWave(Stereo);
    TDlsInstrument Pad;
    Pad.Name = "pad";
    Pad.Program = 88;
    // The regions cover keys 0-39, 40-79 and 80-119 and play waves 0, 1 and 2, so each wave in the
    // pool is used. Keys 120 to 127 have no region.
    for (uint32_t K = 0; K < 3; ++K) {
      TDlsRegion R;
      R.KeyLo = static_cast<uint16_t>(K * 40);
      R.KeyHi = static_cast<uint16_t>(K * 40 + 39);
      R.Wave = K;
      // Only the first region overrides its wave's loop, with a start 40000 frames below the
      // wave's 70000.
      if (K == 0) R.Sample = TDlsWaveSample{60, 0, 0, TDlsLoop{30000, 40}};
      Pad.Regions.push_back(R);
    }
    W.AddInstrument(Pad);
    Seeds.emplace_back("pool-first-long-loops.dls", W.Build());
  }
  return Seeds;
}
