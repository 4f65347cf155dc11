// Preset (.fxp) and bank (.fxb) files and raw chunk files: the four kinds written
// byte for byte, read back, refused when they belong to another plug-in, and files that
// announce more than they hold or more than the plug-in has.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/effects/vst_test_support.h"

using namespace vst_test;

namespace {

int32_t BE(const std::string& File, size_t At) {
  const auto* p = reinterpret_cast<const unsigned char*>(File.data() + At);
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}

void PutBE(std::string& File, size_t At, int32_t Value) {
  for (int i = 0; i < 4; ++i) File[At + i] = static_cast<char>(static_cast<uint32_t>(Value) >> (24 - 8 * i));
}

float BEFloat(const std::string& File, size_t At) {
  const int32_t Bits = BE(File, At);
  float Value;
  std::memcpy(&Value, &Bits, 4);
  return Value;
}

std::string Saved(TVSTPlugin& Plugin, bool Bank) {
  std::stringstream Stream;
  if (Bank)
    Plugin.SaveBank(Stream);
  else
    Plugin.SavePreset(Stream);
  return Stream.str();
}

std::string TempPath(const char* Name) {
  return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + Name)).string();
}

}  // namespace

TEST_F(VstHostTest, ParameterPresetLayout) {
  auto Plugin = OpenTestPlugin();
  Plugin->SetProgram(1);
  Plugin->SetParameter(0, 0.8f);
  Plugin->SetParameter(1, 0.1f);
  Plugin->SetParameter(2, 1.0f);
  const std::string File = Saved(*Plugin, false);

  ASSERT_EQ(File.size(), 68u);  // 56-byte header + 3 parameters
  EXPECT_EQ(File.substr(0, 4), "CcnK");
  EXPECT_EQ(BE(File, 4), 60);
  EXPECT_EQ(File.substr(8, 4), "FxCk");
  EXPECT_EQ(BE(File, 12), 1);
  EXPECT_EQ(File.substr(16, 4), std::string("AB\0D", 4));
  EXPECT_EQ(BE(File, 20), TestPluginVersion);
  EXPECT_EQ(BE(File, 24), 3);
  EXPECT_EQ(File.substr(28, 28), std::string("Program 1") + std::string(19, '\0'));
  EXPECT_EQ(BEFloat(File, 56), 0.8f);
  EXPECT_EQ(BEFloat(File, 60), 0.1f);
  EXPECT_EQ(BEFloat(File, 64), 1.0f);
  EXPECT_EQ(Plugin->GetProgram(), 1);
}

TEST_F(VstHostTest, ProgramNamesStayWithinTheirFields) {
  // A plug-in may hand out a longer name than it should; the field keeps its zero.
  auto Plugin = OpenTestPlugin();
  Plugin->PutProgramName("0123456789012345678901234567");  // the plug-in keeps 23 of them
  TFXPreset Preset = Plugin->GetPreset(0);
  EXPECT_EQ(std::string(Preset.prgName), "01234567890123456789012");
  EXPECT_EQ(Preset.ByteSize, 60);
  EXPECT_EQ(Preset.numParams, 3);
  ASSERT_EQ(Preset.params.size(), 3u);
}

TEST_F(VstHostTest, ParameterPresetRoundTripAndForeignPreset) {
  auto Plugin = OpenTestPlugin();
  Plugin->SetProgram(0);
  Plugin->SetParameter(0, 0.9f);
  Plugin->SetParameter(1, 0.3f);
  Plugin->PutProgramName("Bright");
  const std::string Path = TempPath("round.fxp");
  Plugin->SavePreset(Path);

  Plugin->SetParameter(0, 0.1f);
  Plugin->SetParameter(1, 0.0f);
  Plugin->PutProgramName("Changed");
  ASSERT_TRUE(Plugin->LoadPreset(Path));
  EXPECT_EQ(Plugin->GetParameter(0), 0.9f);
  EXPECT_EQ(Plugin->GetParameter(1), 0.3f);
  EXPECT_EQ(Plugin->GetProgramName(), "Bright");
  EXPECT_EQ(Probe->BeginLoadElements, 3);

  // The same file with another plug-in's ID: refused once, nothing changed.
  std::string Foreign = Saved(*Plugin, false);
  Foreign[19] = 'E';
  Plugin->SetParameter(0, 0.2f);
  const int Calls = Probe->OpcodeCount;
  std::stringstream Stream(Foreign);
  EXPECT_FALSE(Plugin->LoadPreset(Stream));
  EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Preset file is not for this plugin!"});
  EXPECT_EQ(Plugin->GetParameter(0), 0.2f);
  EXPECT_EQ(Probe->OpcodeCount, Calls);  // not a single request reached the plug-in
  std::filesystem::remove(Path);
}

TEST_F(VstHostTest, ParameterBankLayoutAndLoad) {
  auto Plugin = OpenTestPlugin();
  for (int i = 0; i < 4; ++i) {
    Plugin->SetProgram(i);
    Plugin->SetParameter(0, 0.1f * static_cast<float>(i + 1));
  }
  Plugin->SetProgram(1);
  const std::string File = Saved(*Plugin, true);
  ASSERT_EQ(File.size(), 156u + 4 * 68);
  EXPECT_EQ(BE(File, 4), static_cast<int32_t>(File.size() - 8));
  EXPECT_EQ(File.substr(8, 4), "FxBk");
  EXPECT_EQ(BE(File, 24), 4);
  EXPECT_EQ(File.substr(28, 128), std::string(128, '\0'));
  for (int i = 0; i < 4; ++i) {
    const size_t At = 156 + 68 * static_cast<size_t>(i);
    EXPECT_EQ(File.substr(At + 8, 4), "FxCk");
    EXPECT_EQ(BE(File, At + 4), 60);
    EXPECT_EQ(File.substr(At + 28, 9), "Program " + std::to_string(i));
    EXPECT_EQ(BEFloat(File, At + 56), 0.1f * static_cast<float>(i + 1));
  }
  EXPECT_EQ(Plugin->GetProgram(), 3);  // saving walked the programs

  for (int i = 0; i < 4; ++i) {
    Plugin->SetProgram(i);
    Plugin->SetParameter(0, 0.0f);
  }
  Plugin->SetProgram(0);
  std::stringstream Stream(File);
  ASSERT_TRUE(Plugin->LoadBank(Stream));
  EXPECT_EQ(Plugin->GetProgram(), 3);  // left on the last program loaded
  EXPECT_EQ(Probe->BeginLoadElements, 4);
  for (int i = 0; i < 4; ++i) {
    Plugin->SetProgram(i);
    EXPECT_EQ(Plugin->GetParameter(0), 0.1f * static_cast<float>(i + 1)) << i;
  }

  std::string Foreign = File;
  Foreign[16] = 'Z';
  std::stringstream ForeignStream(Foreign);
  EXPECT_FALSE(Plugin->LoadBank(ForeignStream));
  EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Bank file not is for this plugin!"});
}

TEST_F(VstHostTest, ChunkPresetAndBank) {
  Probe->ProgramChunks = true;
  auto Plugin = OpenTestPlugin();
  Plugin->SetProgram(2);
  Plugin->SetParameter(0, 0.6f);
  Plugin->PutProgramName("Chunky");
  const std::string Preset = Saved(*Plugin, false);
  const size_t ProgramChunk = 4 + 24 + 3 * 4;  // tag, name, three floats
  ASSERT_EQ(Preset.size(), 60 + ProgramChunk);
  EXPECT_EQ(Preset.substr(8, 4), "FPCh");
  EXPECT_EQ(BE(Preset, 4), static_cast<int32_t>(Preset.size() - 8));
  EXPECT_EQ(BE(Preset, 24), 3);
  EXPECT_EQ(BE(Preset, 56), static_cast<int32_t>(ProgramChunk));
  EXPECT_EQ(Preset.substr(60, 4), "TPC1");

  const std::string Bank = Saved(*Plugin, true);
  ASSERT_EQ(Bank.size(), 160 + 4 + 4 * (24 + 12));
  EXPECT_EQ(Bank.substr(8, 4), "FBCh");
  EXPECT_EQ(BE(Bank, 24), 4);
  EXPECT_EQ(BE(Bank, 156), static_cast<int32_t>(Bank.size() - 160));
  EXPECT_EQ(Bank.substr(160, 4), "TBK1");

  Plugin->SetParameter(0, 0.0f);
  std::stringstream PresetStream(Preset);
  ASSERT_TRUE(Plugin->LoadPreset(PresetStream));
  EXPECT_EQ(Probe->LastSetChunkIndex, 1);
  EXPECT_EQ(Probe->LastSetChunkSize, static_cast<TVstIntPtr>(ProgramChunk));
  EXPECT_EQ(Plugin->GetParameter(0), 0.6f);
  EXPECT_EQ(Plugin->GetProgramName(), "Chunky");

  std::stringstream BankStream(Bank);
  ASSERT_TRUE(Plugin->LoadBank(BankStream));
  EXPECT_EQ(Probe->LastSetChunkIndex, 0);
  EXPECT_EQ(Probe->LastSetChunkSize, static_cast<TVstIntPtr>(Bank.size() - 160));

  // A chunk preset of another plug-in is refused like a parameter one.
  std::string Foreign = Preset;
  Foreign[17] = 'x';
  std::stringstream ForeignStream(Foreign);
  EXPECT_FALSE(Plugin->LoadPreset(ForeignStream));
  EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Preset file is not for this plugin!"});
}

// Files announcing more than the plug-in has or the file holds.
TEST_F(VstHostTest, UntrustedCountsAndSizesAreGuarded) {
  auto Plugin = OpenTestPlugin();

  // A preset with 1000 parameters (all present in the file): the plug-in's three are set,
  // the rest is read past. Values outside 0..1 are clamped, NaN is left out.
  std::string Many = Saved(*Plugin, false).substr(0, 56);
  PutBE(Many, 24, 1000);
  for (int j = 0; j < 1000; ++j) {
    const float Value = j == 0 ? 7.5f : j == 1 ? std::nanf("") : 0.25f;
    int32_t Bits;
    std::memcpy(&Bits, &Value, 4);
    Many.append(4, '\0');
    PutBE(Many, Many.size() - 4, Bits);
  }
  Plugin->SetParameter(1, 0.4f);
  std::stringstream ManyStream(Many);
  ASSERT_TRUE(Plugin->LoadPreset(ManyStream));
  EXPECT_EQ(Plugin->GetParameter(0), 1.0f);
  EXPECT_EQ(Plugin->GetParameter(1), 0.4f);
  EXPECT_EQ(Plugin->GetParameter(2), 0.25f);

  // A count far beyond the file: reading stops at the end of the stream with an error.
  std::string Huge = Saved(*Plugin, false);
  PutBE(Huge, 24, 0x7FFFFFFF);
  std::stringstream HugeStream(Huge);
  EXPECT_THROW(Plugin->LoadPreset(HugeStream), std::runtime_error);

  // A bank of 9 programs for a plug-in with 4: programs 4..8 are never selected.
  std::string Bank = Saved(*Plugin, true);
  std::string Record = Bank.substr(156, 68);
  PutBE(Bank, 24, 9);
  for (int i = 4; i < 9; ++i) Bank += Record;
  Probe->OpcodeCount = 0;
  std::stringstream BankStream(Bank);
  ASSERT_TRUE(Plugin->LoadBank(BankStream));
  std::vector<TVstIntPtr> Selected;
  for (int i = 0; i < Probe->OpcodeCount; ++i)
    if (Probe->Opcodes[i] == effSetProgram) Selected.push_back(Probe->Values[i]);
  EXPECT_EQ(Selected, (std::vector<TVstIntPtr>{0, 1, 2, 3}));
  EXPECT_EQ(Plugin->GetProgram(), 3);

  // Files cut short inside a header throw rather than read garbage.
  for (size_t Length : {size_t{5}, size_t{40}, size_t{150}}) {
    std::stringstream Short(Bank.substr(0, Length));
    EXPECT_THROW(Plugin->LoadBank(Short), std::runtime_error) << Length;
  }
}

TEST_F(VstHostTest, ChunkSizeIsWhatTheFileHolds) {
  Probe->ProgramChunks = true;
  auto Plugin = OpenTestPlugin();
  std::string Preset = Saved(*Plugin, false);
  PutBE(Preset, 56, 0x7FFFFFF0);  // announces 2 GB
  std::stringstream Stream(Preset);
  ASSERT_TRUE(Plugin->LoadPreset(Stream));
  EXPECT_EQ(Probe->LastSetChunkSize, static_cast<TVstIntPtr>(Preset.size() - 60));
}

TEST_F(VstHostTest, MissingFilesAndClosedPlugins) {
  auto Plugin = OpenTestPlugin();
  EXPECT_FALSE(Plugin->LoadPreset(std::string("/nonexistent/x.fxp")));
  EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Preset file does not exist"});
  EXPECT_FALSE(Plugin->LoadBank(std::string("/nonexistent/x.fxb")));
  EXPECT_EQ(Messages.Texts().size(), 1u);  // silent for a bank
  try {
    Plugin->LoadChunk("/nonexistent/x.chunk");
    ADD_FAILURE() << "no error for a missing chunk file";
  } catch (const std::runtime_error& Error) {
    EXPECT_STREQ(Error.what(), "Chunkfile does not exists");
  }

  TVSTPlugin Closed;
  std::stringstream Out;
  Closed.SavePreset(Out);
  Closed.SaveBank(Out);
  EXPECT_TRUE(Out.str().empty());
  std::stringstream In(Saved(*Plugin, false));
  EXPECT_FALSE(Closed.LoadPreset(In));
  EXPECT_FALSE(Closed.LoadBank(In));
}

TEST_F(VstHostTest, RawChunkFiles) {
  Probe->ProgramChunks = true;
  auto Plugin = OpenTestPlugin();
  Plugin->SetProgram(3);
  Plugin->SetParameter(2, 0.875f);
  const std::string Path = TempPath("bank.chunk");
  Plugin->SaveChunk(Path);
  EXPECT_EQ(std::filesystem::file_size(Path), 4u + 4 * (24 + 12));

  Plugin->SetParameter(2, 0.0f);
  Plugin->LoadChunk(Path);
  EXPECT_EQ(Probe->LastSetChunkIndex, 0);
  EXPECT_EQ(Plugin->GetParameter(2), 0.875f);

  // A chunk file shorter than the plug-in's chunk: the plug-in is told what was read.
  std::filesystem::resize_file(Path, 10);
  Plugin->LoadChunk(Path);
  EXPECT_EQ(Probe->LastSetChunkSize, 10);
  std::filesystem::remove(Path);
}
