#include "tests/support/dls_writer.h"

#include "tests/support/sf2_writer.h"

namespace {

class TBytes {
public:
  std::vector<uint8_t> Bytes;
  void U8(uint8_t V) { Bytes.push_back(V); }
  void U16(uint16_t V) {
    U8(static_cast<uint8_t>(V));
    U8(static_cast<uint8_t>(V >> 8));
  }
  void U32(uint32_t V) {
    U16(static_cast<uint16_t>(V));
    U16(static_cast<uint16_t>(V >> 16));
  }
  void Append(const std::vector<uint8_t>& More) { Bytes.insert(Bytes.end(), More.begin(), More.end()); }
};

std::vector<uint8_t> InfoName(const std::string& Name) {
  std::vector<uint8_t> Text(Name.begin(), Name.end());
  Text.push_back(0);
  return RiffList("INFO", RiffChunk("INAM", Text));
}

}  // namespace

std::vector<uint8_t> DlsWaveSampleChunk(const TDlsWaveSample& Sample) {
  TBytes B;
  B.U32(20);
  B.U16(Sample.UnityNote);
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
  TBytes B;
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
  TBytes Header;
  Header.U32(Instrument.DeclaredRegions.value_or(static_cast<uint32_t>(Instrument.Regions.size())));
  Header.U32(Instrument.Bank);
  Header.U32(Instrument.Program);
  TBytes Regions;
  for (const TDlsRegion& R : Instrument.Regions) {
    TBytes Rgnh;
    Rgnh.U16(R.KeyLo);
    Rgnh.U16(R.KeyHi);
    Rgnh.U16(R.VelLo);
    Rgnh.U16(R.VelHi);
    Rgnh.U16(0);  // options
    Rgnh.U16(0);  // key group
    TBytes Wlnk;
    Wlnk.U16(0);
    Wlnk.U16(0);
    Wlnk.U32(1);  // left channel
    Wlnk.U32(R.Wave);
    TBytes Body;
    Body.Append(RiffChunk("rgnh", Rgnh.Bytes));
    if (R.Sample) Body.Append(DlsWaveSampleChunk(*R.Sample));
    Body.Append(RiffChunk("wlnk", Wlnk.Bytes));
    if (!R.Connections.empty()) Body.Append(RiffList("lart", DlsArticulationChunk(R.Connections)));
    Regions.Append(RiffList("rgn ", Body.Bytes));
  }
  TBytes Body;
  Body.Append(RiffChunk("insh", Header.Bytes));
  Body.Append(RiffList("lrgn", Regions.Bytes));
  if (!Instrument.Connections.empty()) Body.Append(RiffList("lart", DlsArticulationChunk(Instrument.Connections)));
  Body.Append(InfoName(Instrument.Name));
  return RiffList("ins ", Body.Bytes);
}

std::vector<uint8_t> DlsWaveListItem(const TDlsWave& Wave) {
  TBytes Fmt;
  const uint16_t BlockAlign = static_cast<uint16_t>(Wave.Channels * Wave.BitsPerSample / 8);
  Fmt.U16(Wave.FormatTag);
  Fmt.U16(Wave.Channels);
  Fmt.U32(Wave.SampleRate);
  Fmt.U32(Wave.SampleRate * BlockAlign);
  Fmt.U16(BlockAlign);
  Fmt.U16(Wave.BitsPerSample);
  TBytes Data;
  if (!Wave.RawData.empty()) {
    Data.Append(Wave.RawData);
  } else {
    for (int16_t F : Wave.Frames) Data.U16(static_cast<uint16_t>(F));
  }
  TBytes Body;
  Body.Append(RiffChunk("fmt ", Fmt.Bytes));
  if (Wave.Sample) Body.Append(DlsWaveSampleChunk(*Wave.Sample));
  if (Wave.Sampler) {
    TBytes Smpl;
    for (int I = 0; I < 3; ++I) Smpl.U32(0);  // manufacturer, product, sample period
    Smpl.U32(Wave.Sampler->UnityNote);
    Smpl.U32(Wave.Sampler->PitchFraction);
    Smpl.U32(0);  // SMPTE format
    Smpl.U32(0);  // SMPTE offset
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
  return RiffChunk("RIFF", Concat({{'D', 'L', 'S', ' '}, Body}));
}

uint32_t TDlsWriter::AddWave(const TDlsWave& Wave) {
  Waves.push_back(Wave);
  return static_cast<uint32_t>(Waves.size() - 1);
}

uint32_t TDlsWriter::AddInstrument(const TDlsInstrument& Instrument) {
  Instruments.push_back(Instrument);
  return static_cast<uint32_t>(Instruments.size() - 1);
}

std::vector<uint8_t> TDlsWriter::CollectionHeader() const {
  TBytes B;
  B.U32(DeclaredInstruments.value_or(static_cast<uint32_t>(Instruments.size())));
  return RiffChunk("colh", B.Bytes);
}

std::vector<uint8_t> TDlsWriter::InstrumentList() const {
  TBytes B;
  for (const TDlsInstrument& I : Instruments) B.Append(DlsInstrumentListItem(I));
  return RiffList("lins", B.Bytes);
}

std::vector<uint8_t> TDlsWriter::PoolTable() const {
  // Offsets of each wave list from the start of the pool's data.
  TBytes B;
  B.U32(8);
  B.U32(static_cast<uint32_t>(Waves.size()));
  uint32_t Offset = 0;
  for (const TDlsWave& W : Waves) {
    B.U32(Offset);
    Offset += static_cast<uint32_t>(DlsWaveListItem(W).size());
  }
  return RiffChunk("ptbl", B.Bytes);
}

std::vector<uint8_t> TDlsWriter::WavePool() const {
  TBytes B;
  for (const TDlsWave& W : Waves) B.Append(DlsWaveListItem(W));
  return RiffList("wvpl", B.Bytes);
}

std::vector<uint8_t> TDlsWriter::Build() const {
  TBytes Vers;
  Vers.U32(0x00010000);
  Vers.U32(0);
  const std::vector<uint8_t> Head = Concat({CollectionHeader(), RiffChunk("vers", Vers.Bytes)});
  const std::vector<uint8_t> Info = InfoName("Fixture DLS");
  if (WavePoolFirst) return DlsForm(Concat({Head, PoolTable(), WavePool(), InstrumentList(), Info}));
  return DlsForm(Concat({Head, InstrumentList(), PoolTable(), WavePool(), Info}));
}

void TDlsWriter::WriteFile(const std::string& Path) const { WriteBytes(Path, Build()); }
