// The VST 2 host: the host object fVSTHost with its identity and stream settings, the
// list of open plug-ins, the two effect slots and the callback plug-ins call the host by.
//
// Thread contract: the host object, PluginList and every dispatcher call belong to the
// user-interface thread (the command line's main thread). The render thread only reads
// a slot, its plug-in's inUse and CanReplacing, and calls the process entry. HostCallback
// may run on any thread; on the render thread it answers from the host's fields and does
// not walk PluginList (only the two requests that concern the calling plug-in do, and a
// plug-in makes those from its dispatcher).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/vst/vst_abi.h"

class TVSTPlugin;

// What the host needs of an open plug-in: it lists the open plug-ins, without owning
// them, to answer their callbacks and to tell them the stream format. Whoever opened a
// plug-in frees it (the effect slots theirs). TVSTPlugin implements this.
class TVstHostedPlugin {
public:
  // The plug-in's AEffect (nullptr while none is open).
  virtual AEffect* HostedEffect() const noexcept = 0;
  // The four counts changed (audioMasterIOChanged).
  virtual void ReadIOCounts() noexcept = 0;
  // The plug-in asked for an idle call (audioMasterNeedIdle). May throw.
  virtual void HostIdle() = 0;
  // The engine's stream format (SetSampleRate, SetBlockSize). May throw.
  virtual void SetStreamFormat(float Rate, int32_t Block) = 0;
  // The plug-in's file, for messages.
  virtual const std::string& HostedFile() const noexcept = 0;

protected:
  ~TVstHostedPlugin() = default;  // not freed through the host's list
};

// What GetDLLType finds in a plug-in file.
enum TDLLType : uint8_t { T32BIT = 0, T64BIT = 1, TINVALID = 2 };

// The bitness this program was built for: only plug-ins of this type can be loaded.
constexpr TDLLType HostDLLType = sizeof(void*) == 8 ? T64BIT : T32BIT;

class TfVSTHost {
public:
  // Creates PluginList empty, both strings empty, the numbers 0 and sets VSTMagic. The
  // first host created becomes fVSTHost. Thread: user interface.
  TfVSTHost();
  // Forgets the plug-ins still listed (their owners free them) and clears fVSTHost if it
  // was this host.
  ~TfVSTHost();
  TfVSTHost(const TfVSTHost&) = delete;
  TfVSTHost& operator=(const TfVSTHost&) = delete;

  int32_t VSTMagic = 0;        // "VstP", the AEffect magic
  std::string VendorString;    // "Quorvanta" once the owner has set it up
  int32_t VendorVersion = 0;
  std::string ProductString;   // "Zorimvel"
  bool AutoIdle = false;
  int32_t BlockSize = 0;       // frames per process call (1024 until the engine starts)
  int32_t HostVersion = 0;     // 1
  float HostTempo = 0.0f;
  int32_t SampleRate = 0;      // frames per second (44100 until the engine starts)

  // The plug-ins that are open and not yet freed, in the order they were opened; not
  // owned. TVSTPlugin's Open lists a plug-in, its Close and destructor take it out.
  std::vector<TVstHostedPlugin*> PluginList;

  // Fills in the values the program runs with: "Quorvanta", "Zorimvel", host version 1,
  // block size 1024, rate 44100.
  void SetDefaults();

  // The type of a plug-in file without loading it, from its ELF header: 32-bit objects
  // give T32BIT, 64-bit ones T64BIT; a missing or unreadable file, or one that is not
  // ELF, gives TINVALID.
  TDLLType GetDLLType(const std::string& EffPath) const;

  void SetBlockSize(int32_t bSIZE) noexcept { BlockSize = bSIZE; }
  void SetSampleRate(int32_t srate) noexcept { SampleRate = srate; }
};

// The host object; nullptr until one is created. Thread: user interface.
extern TfVSTHost* fVSTHost;

// The two effect slots the output stage runs, "Chorus VST" first, then "Reverb VST".
// Written by whoever configures the effects (user interface thread), read by the render
// thread, hence atomic; a plug-in must stay open while it sits in a slot of a running
// engine.
extern std::atomic<TVSTPlugin*> ChorusVst;  // slot 1, the first effect
extern std::atomic<TVSTPlugin*> ReverbVst;  // slot 0, the second effect

// The callback every plug-in gets at its entry point. Requests that concern the calling
// plug-in find it in PluginList by its AEffect; before it is listed (inside the entry
// point and effOpen) they do nothing. Thread: any.
TVstIntPtr HostCallback(AEffect* effect, int32_t opcode, int32_t index, TVstIntPtr value,
                        void* ptr, float opt);

// Tells the host and every listed plug-in the engine's stream format: fVSTHost gets the
// rate and block size, each plug-in in PluginList is sent SetSampleRate and SetBlockSize.
// Called at every engine start before the first block is rendered. Thread: user interface
// (the engine's creator). A plug-in that throws is skipped; the others still hear it.
void PrepareVstPlugins(int32_t SampleRate, int32_t BlockSize);
