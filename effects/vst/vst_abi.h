// The binary interface between a VST 2 host and an effect plug-in, declared from the
// published interface: the records that cross the boundary, the entry points and the
// opcode numbers we use. Layouts follow the C ABI of the platform; pointer-sized fields
// (value, result, the reserved words) are intptr_t so one declaration serves 32- and
// 64-bit builds.
#pragma once

#include <cstddef>
#include <cstdint>

struct AEffect;

using TVstIntPtr = intptr_t;

// The host's callback, handed to the plug-in's entry point; the plug-in calls it with
// its AEffect for requests to the host ("audioMaster" opcodes).
using audioMasterCallback = TVstIntPtr (*)(AEffect* effect, int32_t opcode, int32_t index,
                                           TVstIntPtr value, void* ptr, float opt);
// The entry points the plug-in publishes in its AEffect.
using TAEffectDispatcherProc = TVstIntPtr (*)(AEffect* effect, int32_t opcode, int32_t index,
                                              TVstIntPtr value, void* ptr, float opt);
using TAEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                     int32_t sampleFrames);
using TAEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                           int32_t sampleFrames);
using TAEffectSetParameterProc = void (*)(AEffect* effect, int32_t index, float parameter);
using TAEffectGetParameterProc = float (*)(AEffect* effect, int32_t index);
// The exported function that creates the plug-in ("main", or "VSTPluginMain").
using TVstPluginMain = AEffect* (*)(audioMasterCallback host);

// The plug-in's description of itself; owned by the plug-in.
struct AEffect {
  int32_t magic;  // "VstP", 'V' in the most significant byte
  TAEffectDispatcherProc dispatcher;
  TAEffectProcessProc process;  // accumulating: adds its result to the outputs
  TAEffectSetParameterProc setParameter;
  TAEffectGetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;  // effFlags* bits
  TVstIntPtr resvd1;  // reserved for the host
  TVstIntPtr resvd2;
  int32_t initialDelay;  // samples
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;  // the plug-in's own object
  void* user;
  int32_t uniqueID;  // four characters, the first in the most significant byte
  int32_t version;
  TAEffectProcessProc processReplacing;  // overwrites the outputs
  TAEffectProcessDoubleProc processDoubleReplacing;
  char future[56];
};

constexpr int32_t kEffectMagic = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';

// AEffect.flags bits.
constexpr int32_t effFlagsHasEditor = 1 << 0;
constexpr int32_t effFlagsCanReplacing = 1 << 4;
constexpr int32_t effFlagsProgramChunks = 1 << 5;
constexpr int32_t effFlagsIsSynth = 1 << 8;
constexpr int32_t effFlagsNoSoundInStop = 1 << 9;
constexpr int32_t effFlagsCanDoubleReplacing = 1 << 12;

// Requests to the plug-in (dispatcher opcodes).
enum : int32_t {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetProgramNameIndexed = 29,
  effGetPlugCategory = 35,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effIdle = 53,
  effGetParameterProperties = 56,
  effGetVstVersion = 58,
  effGetMidiProgramName = 62,
  effBeginLoadBank = 75,
  effBeginLoadProgram = 76,
};

// Requests to the host (audioMaster opcodes).
enum : int32_t {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterIOChanged = 13,
  audioMasterNeedIdle = 14,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

// Text buffer sizes the interface promises; the host never writes more into a buffer a
// plug-in hands it.
constexpr size_t kVstMaxProgNameLen = 24;
constexpr size_t kVstMaxVendorStrLen = 64;
constexpr size_t kVstMaxProductStrLen = 64;

// An editor's rectangle in pixels.
struct ERect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// One event of a VstEvents list (a MIDI event when type is 1).
struct VstEvent {
  int32_t type;
  int32_t byteSize;  // bytes after this field
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
};

// A list of events for effProcessEvents; numEvents pointers follow in place of the two.
struct VstEvents {
  int32_t numEvents;
  TVstIntPtr reserved;
  VstEvent* events[2];
};

// What a plug-in tells about one parameter (effGetParameterProperties).
struct VstParameterProperties {
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  int32_t flags;
  int32_t minInteger;
  int32_t maxInteger;
  int32_t stepInteger;
  int32_t largeStepInteger;
  char shortLabel[8];
  int16_t displayIndex;
  int16_t category;
  int16_t numParametersInCategory;
  int16_t reserved;
  char categoryLabel[24];
  char future[16];
};

// One MIDI program's name (effGetMidiProgramName).
struct MidiProgramName {
  int32_t thisProgramIndex;
  char name[64];
  char midiProgram;
  char midiBankMsb;
  char midiBankLsb;
  char reserved;
  int32_t parentCategoryIndex;
  int32_t flags;
};

// What the host tells a plug-in before it loads a program or bank (effBeginLoadProgram,
// effBeginLoadBank).
struct TVstPatchChunkInfo {
  int32_t version;
  int32_t pluginUniqueID;
  int32_t pluginVersion;
  int32_t numElements;  // parameters for a program, programs for a bank
  char future[48];
};

static_assert(sizeof(ERect) == 8);
static_assert(sizeof(VstParameterProperties) == 152);
static_assert(sizeof(MidiProgramName) == 80);
static_assert(sizeof(TVstPatchChunkInfo) == 64);
static_assert(offsetof(AEffect, numPrograms) == 5 * sizeof(void*));
