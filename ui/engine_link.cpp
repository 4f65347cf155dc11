/*
 * Prepares and controls an engine that runs on its own thread and frees itself. ReadConfiguration
 * comes first, since the bank, the effect slots and Play all work from FStart. Play lends the
 * engine pointers to the reverb and the slot effects; later calls find the engine through the
 * global ActiveRender, between EnterEngineCall and LeaveEngineCall, so that it cannot vanish while
 * in use. Reverb changes go both to FStart and to the live object or setting.
 */
#include "ui/engine_link.h"

#include "effects/vst/vst_host.h"
#include "effects/vst/vst_plugin.h"
#include "effects/vst/vst_slots.h"

#include <filesystem>

#include "app/cli_banks.h"
#include "app/ini_file.h"
#include "banks/bank_model.h"
#include "engine/track_table.h"
#include "engine/preset_selection.h"
#include "engine/render.h"
#include "platform/audelin_binding.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "platform/midi_input.h"
#include "ui/vst_editor/kept_programs.h"

// Constructor and destructor are defined here, where vst_host.h is included, because the
// unique_ptr to TfVSTHost needs the complete type to destroy it.
TEngineLink::TEngineLink() = default;

TEngineLink::~TEngineLink() {
  // An engine still running here would outlive its output host and reverb.
  if (Running()) {
    // Stop merely asks, so the wait has to follow before the members are destroyed.
    Stop();
    WaitForEngineStop(15000);
  }
  // The plug-ins go before the host they call back; their editor windows let go first.
  ClearEffectSlot(ChorusBus);
  // The slots are cleared in the destructor's body because FVstHost, being a member, is destroyed
  // after the body ends.
  ClearEffectSlot(ReverbBus);
}

void TEngineLink::RestoreEffectSlots() {
  const struct {
    const std::optional<TEffectSlotConfig>& Slot;
    uint16_t Bus;
  } Slots[] = {{FStart.Config.ChorusVst, ChorusBus}, {FStart.Config.ReverbVst, ReverbBus}};
  for (const auto& S : Slots) {
    // Skipping unset slots before the next step means that no plug-in host is created when no
    // plug-in is configured.
    if (!S.Slot || S.Slot->Path.empty()) continue;
    if (!FVstHost) {
      FVstHost = std::make_unique<TfVSTHost>();
      FVstHost->SetDefaults();
    }
    // A plug-in that fails to open does not keep the other slot from being restored.
    if (!OpenEffectSlot(S.Slot->Path, S.Slot->InUse, S.Bus, S.Slot->Mode, S.Slot->Program)) continue;
    if (TVSTPlugin* Plugin = EffectSlot(S.Bus); Plugin != nullptr) ApplySavedProgram(*Plugin, S.Slot->Program, ConfigPath);
  }
}

bool TEngineLink::ReadConfiguration(const std::string& IniOverride) {
  if (!IniOverride.empty()) {
    // The absolute path keeps naming the same file if the working directory changes later;
    // ChangeDefaultBank writes to it.
    ConfigPath = std::filesystem::absolute(IniOverride).string();
    if (!EnsureConfigFile(ConfigPath, ConfigIsNew)) {
      ConfigFailed = true;
      ShowError(ConfigFailedMessage);
      return false;
    }
  } else if (!LocateConfiguration(DefaultConfigFolders())) {
    return false;
  }
  FStart = ReadEngineStartConfig();
  // Reading the configuration fills FStart alone, so the reverb's program and switch are passed on
  // here.
  FReverb.SelectProgram(FStart.Config.ReverbPreset);
  EngineSettings.ReverbOn = FStart.Config.ReverbOn;
  return true;
}

std::string TEngineLink::DefaultBankFile() const {
  return ResolveDefaultSoundFont(FStart.Config.DefaultSoundFont, ProgramFolder(), SystemBankFile);
}

bool TEngineLink::LoadDefaultBank() {
  const std::string File = DefaultBankFile();
  // The :: selects the free function; unqualified, the name would find this member, which takes no
  // argument.
  if (File.empty() || !::LoadDefaultBank(File)) return false;
  // Set after a successful load, so that a failure leaves the name of the bank loaded before.
  FBankFile = File;
  // The track list shows every track's preset before the engine first plays.
  for (int t = 1; t <= TrackCount; ++t) SelectTrackPreset(Track(t).Program.load(), t);
  return true;
}

// FStart gets the name before loading because DefaultBankFile takes it from there. The new name
// therefore stays stored even when the load fails, unlike in ReplaceDefaultBank.
bool TEngineLink::ChangeDefaultBank(const std::string& File) {
  TIniFile Ini(ConfigPath);
  Ini.WriteString("Files", "Default SoundFont", File);
  FStart.Config.DefaultSoundFont = File;
  return LoadDefaultBank();
}

bool TEngineLink::ReplaceDefaultBank(const std::string& File, std::string& Why) {
  std::unique_ptr<TSf2Riff> Bank;
  {
    TRecordingMessageSink Reasons;
    Bank = LoadBankOrReport(File);
    if (!Bank) {
      // Joins the messages with line breaks: "a" and "b" give "a\nb". Text already in Why is kept
      // in front.
      for (const std::string& Text : Reasons.Texts()) Why += (Why.empty() ? "" : "\n") + Text;
      return false;
    }
  }
  std::unique_ptr<TSf2Riff> Old;
  {
    std::lock_guard<std::mutex> Guard(Banks.Lock);
    // The old bank is moved out rather than freed, since tracks still point to its presets.
    // Loading took place before the lock, which covers just the swap.
    Old = std::move(Banks.DefaultBank);
    Banks.DefaultBank = std::move(Bank);
    Banks.Changed();
  }
  // Compares addresses without reading through Preset; a null preset or a missing old bank gives
  // false.
  const auto FromOld = [&Old](const RPresetData* Preset) {
    if (!Old || Preset == nullptr || !Old->AllPresets) return false;
    for (const auto& P : *Old->AllPresets)
      if (P.get() == Preset) return true;
    return false;
  };
  for (int t = 1; t <= TrackCount; ++t) {
    TTrackInfo& T = Track(t);
    // When there was an old bank, a track whose preset lies outside it is left alone; without one,
    // every track is looked up.
    if (Old && !FromOld(T.Preset.load())) continue;
    // A track the new bank cannot serve must not keep a preset of the bank freed below.
    if (!SelectTrackPreset(T.Program.load(), t) && FromOld(T.Preset.load())) T.Preset.store(nullptr);
  }
  // Must come after the loop, which compares against the old presets and replaces the tracks'
  // pointers to them.
  Old.reset();
  FBankFile = File;
  FStart.Config.DefaultSoundFont = File;
  return true;
}

// The pointer is borrowed: after ReplaceDefaultBank it refers to a freed bank and must be fetched
// again.
const TSf2Riff* TEngineLink::DefaultBank() { return Banks.DefaultBank.get(); }

bool TEngineLink::MidiInputDeviceExists() { return midiInGetNumDevs() > 0; }

bool TEngineLink::Play(TMeterListener* Listener) {
  // A run already in progress counts as success, but Listener is not attached to it.
  if (Running()) return true;
  TLogScope Scope("TEngineLink.Play");
  ConfigureMidiPorts(FStart.Config.MidiPorts);
  TOutputChoice Out;
  if (!ChooseEngineOutput(TOutputRequest{}, FStart, FHost, Out)) return false;
  FOutputName = Out.Name;
  TEngineLinks Links;
  // The engine gets a plain pointer to a member of this object, which is why the destructor waits
  // for the engine to end.
  Links.Reverb = &FReverb;
  Links.Listener = Listener;
  // The effect slots that hold a plug-in feed the engine's chain.
  if (EffectSlot(ChorusBus) != nullptr) Links.ChorusVst = &SlotEffect(ChorusBus);
  if (EffectSlot(ReverbBus) != nullptr) Links.ReverbVst = &SlotEffect(ReverbBus);
  // The engine frees itself when its thread ends; ActiveRender tells when. An engine that
  // failed to start may already be gone, so it is only looked at through ActiveRender,
  // inside an engine call (shutdown waits for those).
  TRender* Engine = TRender::Create(std::move(Out.Output), Links, true);
  if (Engine == nullptr) return false;
  EnterEngineCall();
  TRender* Active = ActiveRender.load();
  // Engine is compared as an address and never read through; the comparison must stand before the
  // EngineReady test, which reads through Active.
  const bool Playing = Active == Engine && Active->EngineReady.load();
  LeaveEngineCall();
  return Playing;
}

// Returns without waiting for the engine to end, and does nothing when none runs.
void TEngineLink::Stop() {
  EnterEngineCall();
  if (TRender* Engine = ActiveRender.load(); Engine != nullptr) Engine->Terminate();
  LeaveEngineCall();
}

bool TEngineLink::Running() { return ActiveRender.load() != nullptr; }

void TEngineLink::AllChnlNotesOff(int Channel) {
  EnterEngineCall();
  // An engine that is still starting is not ready, and the request is then dropped rather than
  // queued.
  if (TRender* Engine = ActiveRender.load(); Engine != nullptr && Engine->EngineReady.load()) Engine->AllChnlNotesOff(Channel);
  LeaveEngineCall();
}

void TEngineLink::AllControllersOff(int Channel) {
  EnterEngineCall();
  if (TRender* Engine = ActiveRender.load(); Engine != nullptr && Engine->EngineReady.load())
    Engine->PostAllControllersOff(Channel);
  LeaveEngineCall();
}

void TEngineLink::PlayOneNote(int Note, int Velocity, int Chnl) {
  // The range check comes before the channel is narrowed to 16 bits, so no out-of-range value can
  // wrap into a valid channel.
  if (Note < 0 || Note > 127 || Chnl < 0 || Chnl > 15) return;
  EnterEngineCall();
  if (TRender* Engine = ActiveRender.load(); Engine != nullptr && Engine->EngineReady.load())
    Engine->PlayOneNote(Note, Velocity, static_cast<int16_t>(Chnl));
  LeaveEngineCall();
}

// False also when no engine is ready, so callers cannot tell silence from a stopped engine.
bool TEngineLink::IsNotePlaying(int Note) {
  EnterEngineCall();
  bool Playing = false;
  if (TRender* Engine = ActiveRender.load(); Engine != nullptr && Engine->EngineReady.load())
    Playing = Engine->IsNotePlaying(Note);
  LeaveEngineCall();
  return Playing;
}

void TEngineLink::SelectReverbPreset(int Preset) {
  FStart.Config.ReverbPreset = Preset;
  // During a run the engine is using FReverb too, so a change then goes through a different call
  // than one made while it is idle.
  if (Running())
    FReverb.SelectNewProgram(Preset);
  else
    FReverb.SelectProgram(Preset);
}

void TEngineLink::SetReverbOn(bool On) {
  FStart.Config.ReverbOn = On;
  EngineSettings.ReverbOn = On;
}

// The levels are stored as given and also as factors: 50 percent becomes 0.5.
void TEngineLink::SetVolumes(int Left, int Right) {
  EngineSettings.LVolLevel = Left;
  EngineSettings.RVolLevel = Right;
  EngineSettings.VolLeft.store(static_cast<float>(Left) / 100.0f);
  EngineSettings.VolRight.store(static_cast<float>(Right) / 100.0f);
}

// Stored in 16 bits, so Blocks has to lie within 0..65535.
void TEngineLink::SetNumBuffers(int Blocks) { EngineSettings.NumAlsaBuffers = static_cast<uint16_t>(Blocks); }
