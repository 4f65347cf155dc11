#include "ui/engine_link.h"

#include "effects/vst/vst_slots.h"

#include <filesystem>

#include "app/ini_file.h"
#include "engine/preset_selection.h"
#include "engine/render.h"
#include "platform/audelin_binding.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "platform/midi_input.h"

TEngineLink::TEngineLink() = default;

TEngineLink::~TEngineLink() {
  // An engine still running here would outlive its output host and reverb.
  if (Running()) {
    Stop();
    WaitForEngineStop(15000);
  }
}

bool TEngineLink::ReadConfiguration(const std::string& IniOverride) {
  if (!IniOverride.empty()) {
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
  FReverb.SelectProgram(FStart.Config.ReverbPreset);
  EngineSettings.ReverbOn = FStart.Config.ReverbOn;
  return true;
}

std::string TEngineLink::DefaultBankFile() const {
  return ResolveDefaultSoundFont(FStart.Config.DefaultSoundFont, ProgramFolder(), SystemBankFile);
}

bool TEngineLink::LoadDefaultBank() {
  const std::string File = DefaultBankFile();
  if (File.empty() || !::LoadDefaultBank(File)) return false;
  FBankFile = File;
  // The track list shows every track's preset before the engine first plays.
  for (int t = 1; t <= TrackCount; ++t) SelectTrackPreset(Track(t).Program.load(), t);
  return true;
}

bool TEngineLink::ChangeDefaultBank(const std::string& File) {
  TIniFile Ini(ConfigPath);
  Ini.WriteString("Files", "Default SoundFont", File);
  FStart.Config.DefaultSoundFont = File;
  return LoadDefaultBank();
}

const TSf2Riff* TEngineLink::DefaultBank() { return Banks.DefaultBank.get(); }

bool TEngineLink::MidiInputDeviceExists() { return midiInGetNumDevs() > 0; }

bool TEngineLink::Play(TMeterListener* Listener) {
  if (Running()) return true;
  TLogScope Scope("TEngineLink.Play");
  ConfigureMidiPorts(FStart.Config.MidiPorts);
  TOutputChoice Out;
  if (!ChooseEngineOutput(TOutputRequest{}, FStart, FHost, Out)) return false;
  FOutputName = Out.Name;
  TEngineLinks Links;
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
  const bool Playing = Active == Engine && Active->EngineReady.load();
  LeaveEngineCall();
  return Playing;
}

void TEngineLink::Stop() {
  EnterEngineCall();
  if (TRender* Engine = ActiveRender.load(); Engine != nullptr) Engine->Terminate();
  LeaveEngineCall();
}

bool TEngineLink::Running() { return ActiveRender.load() != nullptr; }

void TEngineLink::AllChnlNotesOff(int Channel) {
  EnterEngineCall();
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
  if (Note < 0 || Note > 127 || Chnl < 0 || Chnl > 15) return;
  EnterEngineCall();
  if (TRender* Engine = ActiveRender.load(); Engine != nullptr && Engine->EngineReady.load())
    Engine->PlayOneNote(Note, Velocity, static_cast<int16_t>(Chnl));
  LeaveEngineCall();
}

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
  if (Running())
    FReverb.SelectNewProgram(Preset);
  else
    FReverb.SelectProgram(Preset);
}

void TEngineLink::SetReverbOn(bool On) {
  FStart.Config.ReverbOn = On;
  EngineSettings.ReverbOn = On;
}

void TEngineLink::SetVolumes(int Left, int Right) {
  EngineSettings.LVolLevel = Left;
  EngineSettings.RVolLevel = Right;
  EngineSettings.VolLeft.store(static_cast<float>(Left) / 100.0f);
  EngineSettings.VolRight.store(static_cast<float>(Right) / 100.0f);
}

void TEngineLink::SetNumBuffers(int Blocks) { EngineSettings.NumAlsaBuffers = static_cast<uint16_t>(Blocks); }
