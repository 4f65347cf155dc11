// The host tests' plug-in: y = x * 2 * gain + feedback * y', per channel, with four
// programs of three parameters (or as many as the probe asks for), program and bank chunks
// when asked for, an editor of the kinds the editor window must cope with, and the ways a
// real plug-in can misbehave. Everything it sees goes to the probe.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "tests/effects/vst_test_plugin/test_plugin_probe.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

// The instrument build says so from the start, as a real synthesizer plug-in does.
#ifndef ZORIMVEL_TEST_INSTRUMENT
#define ZORIMVEL_TEST_INSTRUMENT 0
#endif

namespace {

// One probe serves all instances in the loaded object, so counters add up across plug-ins.
// Settings such as NumParams and CanReplacing are read once in CreatePlugin, while Editor,
// VstVersion, ThrowAtOpen and ProgramChunkBytes are read at each request and can be changed on a
// live instance.
TTestPluginProbe Probe;

struct TProgram {
  char Name[kVstMaxProgNameLen] = {};
  // Gain 0.5 is doubled in Run to 1.0 and feedback is 0, so a fresh program passes its input
  // through unchanged.
  float Params[TestPluginMaxParams] = {0.5f, 0.0f, 0.25f};
};

// The AEffect the host holds lies inside this object, and its object field points back here, so
// both live until effClose deletes the instance. The program array has its maximum size;
// NumPrograms and NumParams tell how much of it is in use.
struct TInstance {
  AEffect Effect{};
  audioMasterCallback Host = nullptr;
  int Id = 0;
  int32_t Current = 0;
  int32_t NumParams = TestPluginParams;
  int32_t NumPrograms = TestPluginPrograms;
  TProgram Programs[TestPluginMaxPrograms];
  float StateL = 0.0f, StateR = 0.0f;
  int32_t Misbehave = TestBehaves;
  // Backs the pointer effGetChunk hands out, which therefore holds only until the next effGetChunk
  // or effClose on this instance.
  std::vector<unsigned char> Chunk;
  ERect EditRect{};
};

// A program in a chunk: its name, then its parameters.
size_t ProgramBytes(const TInstance& P) { return kVstMaxProgNameLen + static_cast<size_t>(P.NumParams) * sizeof(float); }

// Out must have room for ProgramBytes(P): with three parameters, 24 + 3 * 4 = 36 bytes.
void WriteProgram(const TInstance& P, const TProgram& Program, unsigned char* Out) {
  std::memcpy(Out, Program.Name, kVstMaxProgNameLen);
  std::memcpy(Out + kVstMaxProgNameLen, Program.Params, static_cast<size_t>(P.NumParams) * sizeof(float));
}

void ReadProgram(const TInstance& P, TProgram& Program, const unsigned char* In) {
  std::memcpy(Program.Name, In, kVstMaxProgNameLen);
  // The name comes from chunk data and may lack its terminator, but effGetProgramName later copies
  // it with strcpy.
  Program.Name[kVstMaxProgNameLen - 1] = '\0';
  std::memcpy(Program.Params, In + kVstMaxProgNameLen, static_cast<size_t>(P.NumParams) * sizeof(float));
}

// The program chunk: the tag and the program, then filler up to the size the probe asks
// for (the filler follows the first parameter, so a changed program changes the whole chunk).
size_t ProgramChunkSize(const TInstance& P) {
  // With three parameters this is 4 + 36 = 40 bytes. A requested size of 100 adds 60 bytes of
  // filler; a request for 10 still gives 40, so the program is never cut.
  const size_t Natural = 4 + ProgramBytes(P);
  return Probe.ProgramChunkBytes > 0 ? std::max<size_t>(Natural, static_cast<size_t>(Probe.ProgramChunkBytes)) : Natural;
}

// Four programs of three parameters take 4 + 4 * 36 = 148 bytes; the probe's padding size does not
// apply here.
size_t BankChunkSize(const TInstance& P) { return 4 + static_cast<size_t>(P.NumPrograms) * ProgramBytes(P); }

TInstance* Of(AEffect* Effect) { return static_cast<TInstance*>(Effect->object); }

void Record(int32_t Opcode, TVstIntPtr Value, float Opt) {
  // Once the arrays are full, further requests are dropped and OpcodeCount stays at MaxRecorded,
  // so it is always a valid end for reading them.
  if (Probe.OpcodeCount >= TTestPluginProbe::MaxRecorded) return;
  Probe.Opcodes[Probe.OpcodeCount] = Opcode;
  Probe.Values[Probe.OpcodeCount] = Value;
  Probe.Opts[Probe.OpcodeCount] = Opt;
  ++Probe.OpcodeCount;
}

void ChangeFpState() {
  std::fesetround(FE_UPWARD);
  feenableexcept(FE_DIVBYZERO);
}

bool ExceptionsMasked() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned short Control = 0;
  asm volatile("fnstcw %0" : "=m"(Control));
  // A set bit masks an exception. The six SSE mask bits are 0x1F80 in MXCSR and the six x87 ones
  // are the low bits of the control word; both units must be fully masked, since either could
  // trap.
  return (_mm_getcsr() & 0x1F80) == 0x1F80 && (Control & 0x3F) == 0x3F;
#else
  return fegetexcept() == 0;
#endif
}

// Keeps at most 23 characters plus the terminator, so "A very long program name that goes on" is
// stored as "A very long program nam".
void CopyName(char* Destination, const char* Text) {
  const size_t Length = strnlen(Text, kVstMaxProgNameLen - 1);
  std::memcpy(Destination, Text, Length);
  Destination[Length] = '\0';
}

TVstIntPtr Dispatcher(AEffect* Effect, int32_t opcode, int32_t index, TVstIntPtr value, void* ptr, float opt) {
  TInstance& P = *Of(Effect);
  // Recording comes before the switch, so an effOpen that throws and the effClose that deletes the
  // instance are still logged.
  Record(opcode, value, opt);
  switch (opcode) {
    case effOpen:
      if (Probe.ThrowAtOpen) throw std::runtime_error("test plug-in cannot open");
      return 0;
    case effClose:
      ++Probe.Closed;
      // This also frees the AEffect that was passed in, so neither P nor Effect may be used after
      // it.
      delete &P;
      return 0;
    case effSetProgram:
      // An index out of range is ignored, which keeps Current usable as an array index everywhere
      // else.
      if (value >= 0 && value < P.NumPrograms) P.Current = static_cast<int32_t>(value);
      return 0;
    case effGetProgram:
      return P.Current;
    case effSetProgramName:
      CopyName(P.Programs[P.Current].Name, static_cast<const char*>(ptr));
      return 0;
    case effGetProgramName:
      std::strcpy(static_cast<char*>(ptr), P.Programs[P.Current].Name);
      return 0;
    case effGetParamName:
      if (index < 3)
        std::strcpy(static_cast<char*>(ptr), index == 0 ? "Gain" : index == 1 ? "Feedback" : "Spare");
      else
        std::snprintf(static_cast<char*>(ptr), 16, "P%d", index);
      return 0;
    case effGetParamLabel:
      std::strcpy(static_cast<char*>(ptr), index == 0 ? "x2" : "");
      return 0;
    case effGetParamDisplay:
      if (index >= 0 && index < P.NumParams)
        std::snprintf(static_cast<char*>(ptr), 64, "%.2f", static_cast<double>(P.Programs[P.Current].Params[index]));
      return 0;
    case effGetProgramNameIndexed:
      // With IndexedNamesFailAt at 2, programs 0 and 1 answer and later ones fail; a negative
      // value turns the limit off.
      if (index < 0 || index >= P.NumPrograms || (Probe.IndexedNamesFailAt >= 0 && index >= Probe.IndexedNamesFailAt))
        return 0;
      std::strcpy(static_cast<char*>(ptr), P.Programs[index].Name);
      return 1;
    case effEditGetRect:
      if (Probe.Editor == TestNoEditor) return 0;
      P.EditRect = Probe.Editor == TestEditorSized ? ERect{0, 0, 200, 400} : ERect{0, 0, 0, 300};
      *static_cast<ERect**>(ptr) = &P.EditRect;
      return 1;
    case effEditOpen:
      ++Probe.EditOpens;
      return Probe.Editor == TestEditorSized ? 1 : 0;
    case effEditClose:
      ++Probe.EditCloses;
      return 0;
    case effEditIdle:
      ++Probe.EditIdles;
      return 0;
    case effMainsChanged:
      ++(value != 0 ? Probe.MainsOn : Probe.MainsOff);
      return 0;
    case effGetEffectName:
      std::strcpy(static_cast<char*>(ptr), "Test Gain");
      return 1;
    case effGetVendorString:
      std::strcpy(static_cast<char*>(ptr), "Zorimvel tests");
      return 0;  // the host takes the vendor text whatever the answer
    case effGetProductString:
      std::strcpy(static_cast<char*>(ptr), "Test Gain Product");
      return 0;  // and the product text only when the answer is nonzero
    case effGetVendorVersion:
      return 7;
    case effGetChunk: {
      // index 1: the current program; 0: the whole bank. The chunk starts with a tag, then
      // each program as its name (24 bytes) and its parameters.
      const size_t Size = index == 1 ? ProgramChunkSize(P) : BankChunkSize(P);
      P.Chunk.assign(Size, 0);
      unsigned char* Out = P.Chunk.data();
      std::memcpy(Out, index == 1 ? "TPC1" : "TBK1", 4);
      if (index == 1) {
        const size_t End = 4 + ProgramBytes(P);
        WriteProgram(P, P.Programs[P.Current], Out + 4);
        // Maps the first parameter to a byte: 0.5 gives 127.5, which rounds to 128, and 1.0 gives
        // 255.
        const auto Fill = static_cast<unsigned char>(std::lround(255.0f * P.Programs[P.Current].Params[0]));
        std::fill(Out + End, Out + Size, Fill);
      } else {
        for (int32_t i = 0; i < P.NumPrograms; ++i) WriteProgram(P, P.Programs[i], Out + 4 + i * ProgramBytes(P));
      }
      *static_cast<void**>(ptr) = Out;
      return static_cast<TVstIntPtr>(Size);
    }
    case effSetChunk: {
      Probe.LastSetChunkSize = value;
      Probe.LastSetChunkIndex = index;
      const auto* In = static_cast<const unsigned char*>(ptr);
      // The size must match what effGetChunk would produce now, padding included, and it is
      // compared before the tag is read. A chunk saved under another parameter count or padding is
      // therefore refused with 0 and changes nothing.
      if (index == 1 && value == static_cast<TVstIntPtr>(ProgramChunkSize(P)) && std::memcmp(In, "TPC1", 4) == 0)
        ReadProgram(P, P.Programs[P.Current], In + 4);
      else if (index == 0 && value == static_cast<TVstIntPtr>(BankChunkSize(P)) && std::memcmp(In, "TBK1", 4) == 0)
        for (int32_t i = 0; i < P.NumPrograms; ++i) ReadProgram(P, P.Programs[i], In + 4 + i * ProgramBytes(P));
      else
        return 0;
      return 1;
    }
    case effBeginLoadBank:
    case effBeginLoadProgram:
      Probe.BeginLoadElements = static_cast<const TVstPatchChunkInfo*>(ptr)->numElements;
      return 0;
    case effCanDo:
      return std::strcmp(static_cast<const char*>(ptr), "plugAsChannelInsert") == 0 ? 1 : -1;
    case effGetVstVersion:
      return Probe.VstVersion;
    case effVendorSpecific:
      switch (index) {
        case TestCallHost:
          // The host may call back into this dispatcher before it returns: audioMasterNeedIdle
          // makes it send effIdle, which is recorded in the middle of this request.
          return P.Host(Effect, static_cast<int32_t>(value), 0, 0, ptr, 0.0f);
        case TestChangeFpState:
          ChangeFpState();
          return 1;
        case TestSetMisbehave:
          P.Misbehave = static_cast<int32_t>(value);
          return 1;
        case TestDivideByZero: {
          Probe.MaskedAtDivide = ExceptionsMasked();
          // The volatile variables keep the division at run time; a compiler could otherwise work
          // out the result itself and nothing would test the exception mask.
          volatile float Zero = 0.0f;
          volatile float Result = 1.0f / Zero;
          return std::isinf(Result) ? 1 : 0;
        }
        case TestInstanceId:
          return P.Id;
        case TestTailLevel:
          // Left and right states of 0.25 and -0.5 give 750000.
          return static_cast<TVstIntPtr>(std::lround(1e6 * (std::fabs(P.StateL) + std::fabs(P.StateR))));
        default:
          return 0;
      }
    default:
      return 0;
  }
}

void Run(AEffect* Effect, float** Inputs, float** Outputs, int32_t Frames, bool Accumulate) {
  TInstance& P = *Of(Effect);
  // The log stops at MaxRecorded but ProcessCount keeps counting, so a reader must limit its index
  // to the array size.
  if (Probe.ProcessCount < TTestPluginProbe::MaxRecorded) Probe.ProcessLog[Probe.ProcessCount] = P.Id;
  ++Probe.ProcessCount;
  switch (P.Misbehave) {
    case TestThrowsInProcess:
      // The call is already counted, but the outputs and filter states are untouched.
      throw std::runtime_error("test plug-in fails");
    case TestReturnsNaN:
      for (int32_t i = 0; i < Frames; ++i) {
        Outputs[0][i] = std::numeric_limits<float>::quiet_NaN();
        Outputs[1][i] = std::numeric_limits<float>::infinity();
      }
      return;
    case TestChangesFpState:
      ChangeFpState();
      break;
    default:
      break;
  }
  const float Gain = 2.0f * P.Programs[P.Current].Params[0];
  const float Feedback = P.Programs[P.Current].Params[1];
  float* States[2] = {&P.StateL, &P.StateR};
  for (int c = 0; c < 2; ++c) {
    float State = *States[c];
    for (int32_t i = 0; i < Frames; ++i) {
      // State is the previous output sample. With gain 1 and feedback 0.5, the input 1, 0, 0 gives
      // 1, 0.5, 0.25. The input is read before the output is written, so both may be the same
      // buffer.
      State = Inputs[c][i] * Gain + Feedback * State;
      Outputs[c][i] = Accumulate ? Outputs[c][i] + State : State;
    }
    *States[c] = State;
  }
}

void ProcessReplacing(AEffect* Effect, float** Inputs, float** Outputs, int32_t Frames) {
  Run(Effect, Inputs, Outputs, Frames, false);
}

void ProcessAccumulating(AEffect* Effect, float** Inputs, float** Outputs, int32_t Frames) {
  Run(Effect, Inputs, Outputs, Frames, true);
}

void SetParameter(AEffect* Effect, int32_t index, float parameter) {
  TInstance& P = *Of(Effect);
  if (index >= 0 && index < P.NumParams) P.Programs[P.Current].Params[index] = parameter;
}

float GetParameter(AEffect* Effect, int32_t index) {
  TInstance& P = *Of(Effect);
  return index >= 0 && index < P.NumParams ? P.Programs[P.Current].Params[index] : 0.0f;
}

AEffect* CreatePlugin(audioMasterCallback Host) {
  // Asked before the ReturnNull check, so a test can tell that the entry point ran even when it
  // returns no plug-in. No AEffect exists yet, hence the null first argument.
  Probe.EntryVersionAnswer = Host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
  if (Probe.ReturnNull) return nullptr;
  auto* P = new TInstance;
  P->Host = Host;
  P->Id = ++Probe.Instances;
  // The clamps keep every later index check within the fixed arrays, whatever the probe asks for.
  P->NumParams = std::clamp(Probe.NumParams, 0, TestPluginMaxParams);
  P->NumPrograms = std::clamp(Probe.NumPrograms, 0, TestPluginMaxPrograms);
  for (int i = 0; i < TestPluginMaxPrograms; ++i) {
    char Name[kVstMaxProgNameLen];
    std::snprintf(Name, sizeof Name, "Program %d", i);
    CopyName(P->Programs[i].Name, Name);
  }
  AEffect& E = P->Effect;
  E.magic = kEffectMagic;
  E.dispatcher = Dispatcher;
  E.process = ProcessAccumulating;
  E.setParameter = SetParameter;
  E.getParameter = GetParameter;
  E.numPrograms = P->NumPrograms;
  E.numParams = P->NumParams;
  E.numInputs = 2;
  E.numOutputs = 2;
  // No editor flag: the host must not depend on it.
  E.flags = (Probe.CanReplacing ? effFlagsCanReplacing : 0) | (Probe.ProgramChunks ? effFlagsProgramChunks : 0) |
            (Probe.IsSynth || ZORIMVEL_TEST_INSTRUMENT ? effFlagsIsSynth : 0);
  // Of() relies on this link, so it must be set before the host can call any of the functions
  // above.
  E.object = P;
  E.uniqueID = TestPluginUniqueID;
  E.version = TestPluginVersion;
  E.processReplacing = ProcessReplacing;
  // The host has not listed the plug-in yet: this must change nothing and answer 0.
  E.numInputs = 1;
  // The input count is 1 only during this call, so a host that copied it too early would show 1
  // instead of 2.
  Probe.EntryIOChangedAnswer = Host(&E, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
  E.numInputs = 2;
  return &E;
}

}  // namespace

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT TTestPluginProbe* ZorimvelTestPluginProbe() { return &Probe; }

// Assigns into the same object, so probe pointers already held stay valid. Instance numbers start
// again at 1, while open instances keep their own programs and misbehaviour.
TEST_EXPORT void ZorimvelTestPluginReset() { Probe = TTestPluginProbe{}; }

// The entry point under the name this build variant exports. "main" cannot be defined as
// a C++ function of another type, so it gets its symbol name through an assembler label.
#if ZORIMVEL_TEST_ENTRY == 0
TEST_EXPORT AEffect* TestPluginMain(audioMasterCallback Host) __asm__("main");
#elif ZORIMVEL_TEST_ENTRY == 1
TEST_EXPORT AEffect* TestPluginMain(audioMasterCallback Host) __asm__("VSTPluginMain");
#else
// A name the host does not look up, for the test that expects a library without an entry point to
// be refused.
TEST_EXPORT AEffect* TestPluginMain(audioMasterCallback Host) __asm__("PluginEntry");
#endif
AEffect* TestPluginMain(audioMasterCallback Host) { return CreatePlugin(Host); }
