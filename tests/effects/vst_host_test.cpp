// The plug-in host: file types, loading and refusing, the open sequence, the identity
// fields, the callback's answers, the dispatcher requests, closing, and the
// floating-point state around calls into a plug-in.
#include <unistd.h>

#include <cfenv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "effects/vst/fp_state.h"
#include "effects/vst/vst_slots.h"
#include "tests/effects/vst_test_support.h"

using namespace vst_test;

namespace {

constexpr char NotAPlugin[] = "DLL is not a valid VST Plugin!";

// A file in the test's temporary folder, removed at the end of the test.
class TTempFile {
public:
  TTempFile(const std::string& Name, const std::vector<unsigned char>& Bytes)
      : FPath(std::filesystem::temp_directory_path() /
              (std::to_string(::getpid()) + "_" + Name)) {
    std::ofstream(FPath, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                                 static_cast<std::streamsize>(Bytes.size()));
  }
  ~TTempFile() { std::filesystem::remove(FPath); }
  std::string Path() const { return FPath.string(); }

private:
  std::filesystem::path FPath;
};

// The 52-byte header of a 32-bit little-endian x86 shared object, written field by field:
// what a 32-bit plug-in starts with.
std::vector<unsigned char> Elf32SharedObjectHeader() {
  std::vector<unsigned char> H(52, 0);
  const unsigned char Ident[] = {0x7F, 'E', 'L', 'F', 1 /*32-bit*/, 1 /*little-endian*/, 1 /*version*/};
  std::memcpy(H.data(), Ident, sizeof Ident);
  auto Put16 = [&](size_t At, uint16_t V) { H[At] = V & 0xFF; H[At + 1] = V >> 8; };
  auto Put32 = [&](size_t At, uint32_t V) { for (int i = 0; i < 4; ++i) H[At + i] = (V >> (8 * i)) & 0xFF; };
  Put16(16, 3);   // e_type: shared object
  Put16(18, 3);   // e_machine: i386
  Put32(20, 1);   // e_version
  Put16(40, 52);  // e_ehsize
  Put16(42, 32);  // e_phentsize
  Put16(46, 40);  // e_shentsize
  return H;
}

std::vector<unsigned char> Text(const char* S) { return std::vector<unsigned char>(S, S + std::strlen(S)); }

}  // namespace

TEST_F(VstHostTest, FileTypesComeFromTheElfHeader) {
  TTempFile Elf32("plugin32.so", Elf32SharedObjectHeader());
  TTempFile TextFile("readme.so", Text("This is not a plug-in, just some text.\n"));
  std::vector<unsigned char> Truncated = Elf32SharedObjectHeader();
  Truncated.resize(6);
  TTempFile Short("short.so", Truncated);
  std::vector<unsigned char> BadClass = Elf32SharedObjectHeader();
  BadClass[4] = 3;
  TTempFile Odd("oddclass.so", BadClass);

  const struct {
    std::string Path;
    TDLLType Expected;
  } Cases[] = {
      {PluginPath(), T64BIT},  // this build's own plug-in
      {Elf32.Path(), T32BIT},
      {TextFile.Path(), TINVALID},
      {Short.Path(), TINVALID},
      {Odd.Path(), TINVALID},
      {"/nonexistent/plugin.so", TINVALID},
  };
  static_assert(sizeof(void*) == 8, "the cases assume a 64-bit host");
  for (const auto& Case : Cases) EXPECT_EQ(Host.GetDLLType(Case.Path), Case.Expected) << Case.Path;
}

TEST_F(VstHostTest, FilesThatAreNoPluginAreRefused) {
  TTempFile Elf32("other_bitness.so", Elf32SharedObjectHeader());
  TTempFile TextFile("text.so", Text("plain text\n"));
  const struct {
    std::string Path;
    TDLLType Type;
    bool Message;  // "DLL is not a valid VST Plugin!" shown once
  } Cases[] = {
      {Elf32.Path(), TINVALID, true},      // detected as 32-bit, the loader refuses it
      {TextFile.Path(), TINVALID, false},  // detection says TINVALID: silent
      {TextFile.Path(), T64BIT, true},     // type given, the loader refuses it
      {"/nonexistent/plugin.so", T64BIT, true},
      {PluginPath("vst_test_plugin_wrong_entry.so"), TINVALID, true},  // no entry point
  };
  for (const auto& Case : Cases) {
    TRecordingMessageSink Local;
    TVSTPlugin Plugin;
    EXPECT_FALSE(Plugin.Open(Case.Path, Case.Type)) << Case.Path;
    // The message names the file and why it is refused.
    const std::vector<std::string> Texts = Local.Texts();
    ASSERT_EQ(Texts.size(), Case.Message ? 1u : 0u) << Case.Path;
    if (Case.Message) {
      EXPECT_EQ(Texts[0].rfind(std::string(NotAPlugin) + " (" + Case.Path + ": ", 0), 0u) << Texts[0];
      EXPECT_GT(Texts[0].size(), std::string(NotAPlugin).size() + Case.Path.size() + 6) << Texts[0];
    }
    EXPECT_EQ(Plugin.PVSTEffect, nullptr);
    EXPECT_TRUE(Host.PluginList.empty());
  }
}

TEST_F(VstHostTest, EntryPointReturningNothingFailsSilently) {
  Probe->ReturnNull = true;
  TVSTPlugin Plugin;
  EXPECT_FALSE(Plugin.Open(PluginPath(), TINVALID));
  EXPECT_TRUE(Messages.Texts().empty());
  EXPECT_TRUE(Host.PluginList.empty());
  EXPECT_EQ(Probe->EntryVersionAnswer, 2400);  // the entry point did run
}

TEST_F(VstHostTest, LinuxEntryPointNameIsFoundToo) {
  TProbeHandle LinuxProbe(PluginPath("vst_test_plugin_linux_entry.so"));
  TVSTPlugin Plugin;
  ASSERT_TRUE(Plugin.Open(PluginPath("vst_test_plugin_linux_entry.so"), T64BIT));
  EXPECT_EQ(LinuxProbe->Instances, 1);
  EXPECT_EQ(Plugin.DLLType, T64BIT);
}

TEST_F(VstHostTest, OpenSendsItsSequenceAndFillsTheFields) {
  Host.SampleRate = 48000;
  Host.BlockSize = 661;
  auto Plugin = OpenTestPlugin();
  ASSERT_NE(Plugin->PVSTEffect, nullptr);

  // effOpen, the host's rate, its block size, bypass off; never effMainsChanged.
  ASSERT_EQ(Probe->OpcodeCount, 4);
  EXPECT_EQ(Probe->Opcodes[0], effOpen);
  EXPECT_EQ(Probe->Opcodes[1], effSetSampleRate);
  EXPECT_EQ(Probe->Opts[1], 48000.0f);
  EXPECT_EQ(Probe->Opcodes[2], effSetBlockSize);
  EXPECT_EQ(Probe->Values[2], 661);
  EXPECT_EQ(Probe->Opcodes[3], effSetBypass);
  EXPECT_EQ(Probe->Values[3], 0);

  // uniqueID 41 42 00 44: four characters with a zero among them.
  EXPECT_EQ(Plugin->uID(), std::string("AB\0D", 4));
  EXPECT_EQ(Plugin->uID().size(), 4u);
  EXPECT_EQ(Plugin->numInputs(), 2);
  EXPECT_EQ(Plugin->numOutputs(), 2);
  EXPECT_EQ(Plugin->numPrograms(), TestPluginPrograms);
  EXPECT_EQ(Plugin->numParams(), TestPluginParams);
  EXPECT_EQ(Plugin->Version(), TestPluginVersion);
  EXPECT_EQ(Plugin->VSTFile(), PluginPath());
  EXPECT_EQ(Plugin->DLLType, T64BIT);
  EXPECT_TRUE(Plugin->HasEditor);  // although the flags have no editor bit
  EXPECT_TRUE(Plugin->CanReplacing);
  EXPECT_FALSE(Plugin->hasProgChunks);
  EXPECT_FALSE(Plugin->isSynth);
  EXPECT_FALSE(Plugin->inUse.load());
  EXPECT_EQ(Host.PluginList, std::vector<TVstHostedPlugin*>{Plugin.get()});
  // From inside the entry point the plug-in was not listed yet: IOChanged answered 0.
  EXPECT_EQ(Probe->EntryIOChangedAnswer, 0);
  EXPECT_EQ(Probe->EntryVersionAnswer, 2400);
}

TEST_F(VstHostTest, FlagsDecideChunksAndProcessEntry) {
  Probe->ProgramChunks = true;
  Probe->CanReplacing = false;
  auto Plugin = OpenTestPlugin();
  EXPECT_TRUE(Plugin->hasProgChunks);
  EXPECT_FALSE(Plugin->CanReplacing);
}

TEST_F(VstHostTest, CallbackAnswers) {
  Host.SampleRate = 32000;
  Host.BlockSize = 441;
  auto Plugin = OpenTestPlugin();
  auto Ask = [&](int32_t Opcode, void* Ptr = nullptr) { return Plugin->VendorSpecific(TestCallHost, Opcode, Ptr, 0); };
  EXPECT_EQ(Ask(audioMasterVersion), 2400);
  EXPECT_EQ(Ask(audioMasterGetTime), 0);  // no transport, although "sendVstTimeInfo" is 1
  EXPECT_EQ(Ask(audioMasterGetSampleRate), 32000);
  EXPECT_EQ(Ask(audioMasterGetBlockSize), 441);
  EXPECT_EQ(Ask(audioMasterGetVendorVersion), 1);
  EXPECT_EQ(Ask(audioMasterCurrentId), 0);
  EXPECT_EQ(Ask(audioMasterWantMidi), 0);
  EXPECT_EQ(Ask(99), 0);

  const struct {
    const char* Query;
    TVstIntPtr Answer;
  } CanDo[] = {{"sendVstEvents", 1},   {"sendVstMidiEvent", 1}, {"sendVstTimeInfo", 1},
               {"SendVstTimeInfo", 0}, {"receiveVstEvents", 0}, {"", 0}};
  for (const auto& Case : CanDo) {
    char Query[64];
    std::strcpy(Query, Case.Query);
    EXPECT_EQ(Ask(audioMasterCanDo, Query), Case.Answer) << Case.Query;
  }

  char Vendor[64];
  std::memset(Vendor, 'x', sizeof Vendor);
  EXPECT_EQ(Ask(audioMasterGetVendorString, Vendor), 0);
  EXPECT_STREQ(Vendor, "Quorvanta");
  char Product[64];
  std::memset(Product, 'x', sizeof Product);
  EXPECT_EQ(Ask(audioMasterGetProductString, Product), 0);
  EXPECT_STREQ(Product, "Quorvanta");
  // A vendor string longer than the interface's 64 bytes is cut, not overrun.
  Host.VendorString = std::string(200, 'v');
  char Guarded[80];
  std::memset(Guarded, 'g', sizeof Guarded);
  Ask(audioMasterGetVendorString, Guarded);
  EXPECT_EQ(std::strlen(Guarded), 63u);
  EXPECT_EQ(Guarded[64], 'g');
}

TEST_F(VstHostTest, CallbacksThatConcernThePluginFindItInTheList) {
  auto Plugin = OpenTestPlugin();
  // The plug-in announces new counts: audioMasterIOChanged copies them again.
  Plugin->PVSTEffect->numInputs = 1;
  Plugin->PVSTEffect->numPrograms = 2;
  EXPECT_EQ(Plugin->VendorSpecific(TestCallHost, audioMasterIOChanged, nullptr, 0), 0);
  EXPECT_EQ(Plugin->numInputs(), 1);
  EXPECT_EQ(Plugin->numPrograms(), 2);
  // audioMasterNeedIdle: the plug-in is sent effIdle.
  const int Before = Probe->OpcodeCount;
  EXPECT_EQ(Plugin->VendorSpecific(TestCallHost, audioMasterNeedIdle, nullptr, 0), 0);
  bool SawIdle = false;
  for (int i = Before; i < Probe->OpcodeCount; ++i) SawIdle |= Probe->Opcodes[i] == effIdle;
  EXPECT_TRUE(SawIdle);
  // An AEffect the host does not know changes nothing.
  AEffect Stranger{};
  Stranger.numInputs = 9;
  EXPECT_EQ(HostCallback(&Stranger, audioMasterIOChanged, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(Plugin->numInputs(), 1);
}

TEST_F(VstHostTest, DispatcherRequestsAndTexts) {
  auto Plugin = OpenTestPlugin();
  Plugin->SetProgram(2);
  EXPECT_EQ(Plugin->GetProgram(), 2);
  EXPECT_EQ(Plugin->GetProgramName(), "Program 2");
  // A name longer than the interface's 24 bytes reaches the plug-in cut and terminated.
  Plugin->ProgramName("A very long program name that goes on");
  EXPECT_EQ(Plugin->ProgramName(), "A very long program nam");
  EXPECT_EQ(Plugin->GetParamName(1), "Feedback");
  EXPECT_EQ(Plugin->GetParamLabel(0), "x2");
  Plugin->SetParameter(0, 0.75f);
  EXPECT_EQ(Plugin->GetParameter(0), 0.75f);
  EXPECT_EQ(Plugin->GetParamDisplay(0), "0.75");
  EXPECT_EQ(Plugin->GetEffectName(), "Test Gain");                // answer 1: taken
  EXPECT_EQ(Plugin->GetVendorString(), "Zorimvel tests");         // taken whatever the answer
  EXPECT_EQ(Plugin->GetProductString(), "");                      // answer 0: left out
  EXPECT_EQ(Plugin->GetVendorVersion(), 7);
  EXPECT_EQ(Plugin->CanDo("plugAsChannelInsert"), 1);
  EXPECT_EQ(Plugin->GetVstVersion(), 2400);
  EXPECT_EQ(Plugin->String2Parameter("0.5"), 0);
  const ERect Rect = Plugin->GetEditRect();  // no editor size: the empty rectangle
  EXPECT_EQ(Rect.top, 0);
  EXPECT_EQ(Rect.bottom, 0);
  EXPECT_EQ(Rect.right, 0);
}

TEST_F(VstHostTest, CloseSendsEffCloseAndClearsTheIdentity) {
  auto Plugin = OpenTestPlugin();
  Plugin->Close();
  EXPECT_EQ(Probe->Closed, 1);
  EXPECT_EQ(Plugin->PVSTEffect, nullptr);
  EXPECT_EQ(Plugin->numInputs(), -1);
  EXPECT_EQ(Plugin->numOutputs(), -1);
  EXPECT_EQ(Plugin->numPrograms(), -1);
  EXPECT_EQ(Plugin->Version(), -1);
  EXPECT_TRUE(Plugin->uID().empty());
  EXPECT_EQ(Plugin->Dispatch(effGetProgram), 0);  // nothing open: no call
  Plugin->Close();                                // a second close does nothing
  EXPECT_EQ(Probe->Closed, 1);

  // Opening twice closes the first plug-in and lists the object once.
  ASSERT_TRUE(Plugin->Open(PluginPath(), T64BIT));
  ASSERT_TRUE(Plugin->Open(PluginPath(), T64BIT));
  EXPECT_EQ(Probe->Closed, 2);
  EXPECT_EQ(Host.PluginList, std::vector<TVstHostedPlugin*>{Plugin.get()});
}

TEST(VstHostObject, ListsOpenPluginsWithoutOwningThem) {
  TProbeHandle Probe;
  std::unique_ptr<TVSTPlugin> Second, Third;
  {
    TfVSTHost Host;
    Host.SetDefaults();
    ASSERT_EQ(fVSTHost, &Host);
    EXPECT_EQ(Host.VSTMagic, 0x56737450);
    auto First = std::make_unique<TVSTPlugin>();
    Second = std::make_unique<TVSTPlugin>();
    Third = std::make_unique<TVSTPlugin>();
    ASSERT_TRUE(First->Open(PluginPath(), T64BIT));
    ASSERT_TRUE(Second->Open(PluginPath(), T64BIT));
    ASSERT_TRUE(Third->Open(PluginPath(), T64BIT));
    First.reset();  // whoever frees a plug-in takes it out of the list
    EXPECT_EQ(Host.PluginList, (std::vector<TVstHostedPlugin*>{Second.get(), Third.get()}));
    EXPECT_EQ(Probe->Closed, 1);
  }
  // The host went without closing what its owners still hold.
  EXPECT_EQ(Probe->Closed, 1);
  EXPECT_EQ(fVSTHost, nullptr);
  Second.reset();
  Third.reset();
  EXPECT_EQ(Probe->Closed, 3);
}

TEST_F(VstHostTest, EngineStartTellsEveryPluginTheStreamFormat) {
  auto First = OpenTestPlugin();
  auto Second = OpenTestPlugin();
  Probe->OpcodeCount = 0;
  PrepareVstPlugins(48000, 512);
  EXPECT_EQ(Host.SampleRate, 48000);
  EXPECT_EQ(Host.BlockSize, 512);
  ASSERT_EQ(Probe->OpcodeCount, 4);
  for (int i = 0; i < 4; i += 2) {
    EXPECT_EQ(Probe->Opcodes[i], effSetSampleRate);
    EXPECT_EQ(Probe->Opts[i], 48000.0f);
    EXPECT_EQ(Probe->Opcodes[i + 1], effSetBlockSize);
    EXPECT_EQ(Probe->Values[i + 1], 512);
  }
}

// The engine's floating-point state before and after calls into a plug-in that changes
// it: the rounding mode stays, no trap is left enabled, and the dispatcher runs with all
// exceptions masked even when the caller had one unmasked.
TEST_F(VstHostTest, PluginCannotChangeTheEnginesFloatingPointState) {
  auto Plugin = OpenTestPlugin();
  const TFpState Before = SaveFpState();

  EXPECT_EQ(Plugin->VendorSpecific(TestChangeFpState, 0, nullptr, 0), 1);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(fegetexcept(), 0);

  Plugin->VendorSpecific(TestSetMisbehave, TestChangesFpState, nullptr, 0);
  float L[8] = {}, R[8] = {};
  float* Channels[2] = {L, R};
  Plugin->ProcessReplacing(Channels, Channels, 8);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(fegetexcept(), 0);
  Plugin->Process(Channels, Channels, 8);
  EXPECT_EQ(fegetexcept(), 0);
  const TFpState After = SaveFpState();
#if ZORIMVEL_FP_X86
  EXPECT_EQ(After.Mxcsr, Before.Mxcsr);
  EXPECT_EQ(After.X87Control, Before.X87Control);
#endif

  // The caller unmasks divide-by-zero; the plug-in divides by zero inside its dispatcher
  // and gets an infinity instead of a trap; the caller's own setting comes back.
  feenableexcept(FE_DIVBYZERO);
  const TVstIntPtr Infinite = Plugin->VendorSpecific(TestDivideByZero, 0, nullptr, 0);
  const int Enabled = fegetexcept();
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(Infinite, 1);
  EXPECT_TRUE(Probe->MaskedAtDivide);
  EXPECT_EQ(Enabled, FE_DIVBYZERO);
}

TEST(VstFpState, MaskGuardMasksAndRestores) {
  feenableexcept(FE_OVERFLOW);
  {
    TFpMaskGuard Guard;
    EXPECT_TRUE(FpExceptionsMasked());
  }
  EXPECT_FALSE(FpExceptionsMasked());
  EXPECT_EQ(fegetexcept(), FE_OVERFLOW);
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_TRUE(FpExceptionsMasked());
}

// Filling the effect slots as the program's front ends do.
TEST_F(VstHostTest, EffectSlotsTakeEffectsOnly) {
  ASSERT_TRUE(OpenEffectSlot(PluginPath(), true, ChorusBus, 1, 2));
  TVSTPlugin* Chorus = EffectSlot(ChorusBus);
  ASSERT_NE(Chorus, nullptr);
  EXPECT_EQ(ChorusVst.load(), Chorus);
  EXPECT_EQ(Chorus->Bus, ChorusBus);
  EXPECT_TRUE(Chorus->inUse.load());
  EXPECT_EQ(Chorus->Instance, 1);
  EXPECT_EQ(Chorus->GetProgram(), 2);

  // Refusals leave the slot empty, each with its message, and nothing listed.
  const struct {
    bool IsSynth, ThrowAtOpen;
    std::string Path;
    const char* Message;
  } Refused[] = {
      {true, false, PluginPath(), "This VST is not an Effect but an Instrument! Cannot be used here"},
      {false, true, PluginPath(), "This VST could not be loaded!"},
      {false, false, "/nonexistent/effect.so",
       "DLL is not a valid VST Plugin! (/nonexistent/effect.so: cannot open shared object file: No such file or "
       "directory)"},
  };
  for (const auto& Case : Refused) {
    TRecordingMessageSink Local;
    Probe->IsSynth = Case.IsSynth;
    Probe->ThrowAtOpen = Case.ThrowAtOpen;
    EXPECT_FALSE(OpenEffectSlot(Case.Path, true, ReverbBus, 0, 0)) << Case.Message;
    EXPECT_EQ(Local.Texts(), std::vector<std::string>{Case.Message});
    EXPECT_EQ(ReverbVst.load(), nullptr);
    EXPECT_EQ(Host.PluginList, std::vector<TVstHostedPlugin*>{Chorus});
  }
  Probe->IsSynth = Probe->ThrowAtOpen = false;

  const int Closed = Probe->Closed;
  ClearEffectSlot(ChorusBus);
  EXPECT_EQ(ChorusVst.load(), nullptr);
  EXPECT_TRUE(Host.PluginList.empty());
  EXPECT_EQ(Probe->Closed, Closed + 1);
}
