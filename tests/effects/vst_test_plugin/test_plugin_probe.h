// What the test plug-in lets the tests see and set. The tests load the same shared
// object the host loads (the loader shares one copy), so both reach the same probe.
#pragma once

#include <cstdint>

#include "effects/vst/vst_abi.h"

// Per-instance misbehaviour, chosen with effVendorSpecific (index TestSetMisbehave).
enum TTestMisbehave : int32_t {
  TestBehaves = 0,
  TestThrowsInProcess = 1,   // processReplacing and process throw std::runtime_error
  TestReturnsNaN = 2,        // the outputs are NaN (left) and +infinity (right)
  TestChangesFpState = 3,    // process and effVendorSpecific(TestChangeFpState) leave the
                             // rounding mode upward and the divide-by-zero trap enabled
};

// effVendorSpecific indexes the test plug-in understands.
enum : int32_t {
  TestCallHost = 1,         // calls the host with opcode = value, ptr = ptr; returns its answer
  TestChangeFpState = 2,    // changes the floating-point control state and leaves it so
  TestSetMisbehave = 3,     // value = TTestMisbehave
  TestDivideByZero = 4,     // records whether exceptions are masked, then divides by zero
  TestInstanceId = 5,       // returns the instance's number (1, 2, ... in creation order)
  TestTailLevel = 6,        // returns 1e6 x (|left state| + |right state|), rounded
};

constexpr int32_t TestPluginUniqueID = 0x41420044;  // 'A', 'B', 0, 'D'
constexpr int32_t TestPluginVersion = 1234;
constexpr int32_t TestPluginParams = 3;   // 0 gain (x2), 1 feedback, 2 spare
constexpr int32_t TestPluginPrograms = 4;
// What the editor tests may ask for instead (NumParams, NumPrograms).
constexpr int32_t TestPluginMaxParams = 128;
constexpr int32_t TestPluginMaxPrograms = 128;

// The editor the plug-in claims to have (effEditGetRect, effEditOpen).
enum TTestEditor : int32_t {
  TestNoEditor = 0,        // effEditGetRect leaves the rectangle pointer nil
  TestEditorBottomZero = 1,  // a rectangle 0, 0, 0, 300 (top, left, bottom, right)
  TestEditorSized = 2,     // a rectangle 0, 0, 200, 400 and effEditOpen answers 1
};

struct TTestPluginProbe {
  // Set before the host opens the plug-in; read by the entry point.
  bool ProgramChunks = false;  // effFlagsProgramChunks
  bool CanReplacing = true;    // effFlagsCanReplacing
  bool ReturnNull = false;     // the entry point returns no plug-in
  bool IsSynth = false;        // effFlagsIsSynth
  bool ThrowAtOpen = false;    // effOpen throws std::runtime_error
  int32_t NumParams = TestPluginParams;      // up to TestPluginMaxParams
  int32_t NumPrograms = TestPluginPrograms;  // up to TestPluginMaxPrograms
  int32_t Editor = TestNoEditor;             // TTestEditor
  TVstIntPtr VstVersion = 2400;              // answer to effGetVstVersion
  int32_t IndexedNamesFailAt = -1;           // effGetProgramNameIndexed answers 0 from here on
  int32_t ProgramChunkBytes = 0;             // program chunks padded to this size (0: natural)

  // What the plug-in saw.
  static constexpr int MaxRecorded = 512;
  int32_t Opcodes[MaxRecorded] = {};
  TVstIntPtr Values[MaxRecorded] = {};
  float Opts[MaxRecorded] = {};
  int OpcodeCount = 0;
  TVstIntPtr EntryVersionAnswer = -1;     // audioMasterVersion asked from the entry point
  TVstIntPtr EntryIOChangedAnswer = -1;   // audioMasterIOChanged asked from the entry point
  bool MaskedAtDivide = false;            // exceptions were masked at TestDivideByZero
  int32_t ProcessLog[MaxRecorded] = {};   // instance number of each process call
  int ProcessCount = 0;
  int32_t BeginLoadElements = -1;         // numElements of the last effBeginLoad*
  TVstIntPtr LastSetChunkSize = -1;
  int32_t LastSetChunkIndex = -1;
  int Instances = 0;
  int Closed = 0;
  int EditOpens = 0;
  int EditCloses = 0;
  int EditIdles = 0;
  int MainsOff = 0;   // effMainsChanged with 0
  int MainsOn = 0;    // effMainsChanged with 1
};

extern "C" TTestPluginProbe* ZorimvelTestPluginProbe();
// Forgets everything the probe recorded and restores its defaults.
extern "C" void ZorimvelTestPluginReset();
