// The "Setup and Options" dialog: MIDI ports, the three outputs with their test tones,
// the banks, the engine's options, the reverb and the two effect slots, and the hotkeys.
// OK writes every setting through the buffered configuration; the engine (stopped while
// the dialog is open) starts again with them.
//
// Output mapping on Linux: the default output is ALSA, the pro-audio driver is JACK (the
// "JACK" entry while a server runs), and the library output is Audelin over PulseAudio
// or PipeWire. The configuration keeps its historic key names (app/config.h).
//
// Thread contract: the user interface thread.
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "ui/setup/setup_logic.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTableWidget;
class QGroupBox;
class TfVSTHost;

// What the dialog needs from the main window.
class TSetupHost {
public:
  virtual ~TSetupHost() = default;
  // The program's settings (the dialog edits them; OK saves them).
  virtual TZorimvelConfig& Config() = 0;
  // Loads File as the default bank, re-selecting every track's preset; false with Why set.
  virtual bool LoadNewDefaultBank(const std::string& File, std::string& Why) = 0;
  virtual std::string LoadedBankFile() const = 0;
  // The main window's reverb controls, which the dialog mirrors.
  virtual bool ReverbOn() const = 0;
  virtual int ReverbPreset() const = 0;
  virtual void SetReverb(bool On, int Preset) = 0;
  // The main window's latency slider (blocks) and playback volumes (percent).
  virtual void SetLatency(int Blocks) = 0;
  virtual void VolumesForGain(int& Left, int& Right) const = 0;
  // Hotkey Which (1 show window, 2 reset controllers): its key, and registering and
  // saving a new one (false when the key is taken).
  virtual int HotkeyKey(int Which) const = 0;
  virtual bool DefineHotkey(int Which, int Key) = 0;
  // The effect slots changed: the main window's captions follow.
  virtual void EffectSlotsChanged() = 0;
  // "Check for new version" (interactive).
  virtual void CheckForNewVersion() = 0;
  // A playing engine: stop and start it again (the port list changed).
  virtual bool EnginePlaying() const = 0;
  virtual void RestartEngine() = 0;
  // The ALSA output devices, in the order the engine numbers them.
  virtual std::vector<std::string> AlsaOutputDevices() const;
};

// The pages, in order.
enum TSetupPage { PagePorts, PageOutput, PageSoundFonts, PageEngine, PageEffects, PageHotkeys, PageCount };

class TSetupForm final : public QDialog {
  Q_OBJECT
public:
  // Restores both effect slots from the configuration (creating the plug-in host when the
  // program has none yet).
  TSetupForm(QWidget* Parent, TSetupHost& Host);
  ~TSetupForm() override;

  void ShowPage(int Page);
  // Fills every control from the settings (FormShow).
  void LoadFromSettings();
  // The port check of the main window's timer: true when the device list changed (the
  // grid is filled again, and a playing engine restarted).
  // Takes the ports there are now as the ones the engine plays from, without a restart:
  // starting the engine adds Zorimvel's own JACK port, which is no change to act on.
  void RememberMidiPorts();
  bool CheckMidiPorts();
  // OK: stores and saves; false when the file could not be written (the user was told).
  bool SaveSettings();

  // Steps a user takes, also for tests (no file dialog): the default-bank change, a
  // folder added, a plug-in chosen for a slot (0 first, 1 second).
  void ChangeDefaultBank(const QString& File);
  void AddFolder(const QString& Folder);
  void RemoveFolder();
  bool ChooseEffect(int Slot, const QString& File);
  void RemoveEffect(int Slot);
  void SetBufferSizeItem(int Item);
  void DefineHotkeyKey(int Which, int Key);
  QString HotkeyPanelText(int Which) const;

  // The ALSA device list and test as a user sees them.
  int AlsaDeviceIndex() const;
  bool AlsaTestEnabled() const;

signals:
  // The buttons of windows other parts of the program own; disabled until they exist.
  void OverridesRequested();
  void EditEffectRequested(int Slot);

protected:
  void changeEvent(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

private:
  void BuildPortsPage(QWidget* Page);
  void BuildOutputPage(QWidget* Page);
  void BuildSoundFontsPage(QWidget* Page);
  void BuildEnginePage(QWidget* Page);
  void BuildEffectsPage(QWidget* Page);
  void BuildHotkeysPage(QWidget* Page);
  void UpdateStrings();
  void FillOutputLists();
  void FillMidiPortGrid(const std::vector<std::string>& Devices);
  void ShowOutputChoice();
  void UpdateLatencyLabel();
  void UpdateVolumeLabels();
  void PlayAlsaTest();
  void PlayAudelinTest();
  void ShowJackDetails();
  void OpenAudioFeatures();
  void BrowseEffect(int Slot);
  void ShowEffectSlots();
  void RestoreEffectSlots();
  void Message(const QString& Text, bool Error = true);

  TSetupHost& FHost;
  std::unique_ptr<TfVSTHost> FOwnVstHost;
  TOutputChoiceState FOutput;
  std::vector<TPortRow> FPorts;
  std::vector<std::string> FPortDevices;
  bool SF2PathsChanged = false;
  int FOldBufferMs = 15;

  QTabWidget* FPages;
  QLabel* laInifile;
  // Ports
  QLabel* laPorts;
  QTableWidget* vlMIDIInPorts;
  // Output
  QTabWidget* FOutputPages;
  QCheckBox* cbUseAlsa;
  QListWidget* lbAlsaDevices;
  QLabel* laBufferSize;
  QComboBox* cbBufferSize;
  QGroupBox* gbLatency;
  QSlider* tbLatency;
  QLabel* laLatency;
  QPushButton* btnTestAlsa;
  QPushButton* btnHint;
  QCheckBox* cbUseJack;
  QListWidget* lbJackDrivers;
  QLabel* laChannel;
  QComboBox* ChannelBox;
  QPushButton* btnJackDetails;
  QCheckBox* cbUseAudelin;
  QListWidget* lbAudelinDevices;
  QLabel* laAudelinVolume;
  QSlider* tbAudelinVolume;
  QPushButton* btnTestAudelin;
  QLabel* laWASAPIBufSize;
  QPushButton* btnAudioFeatures;
  // SoundFonts
  QLabel* laDefaultBank;
  QLineEdit* edDefaultBank;
  QPushButton* btnChangeBank;
  QLabel* laFolders;
  QListWidget* lbSF2Folders;
  QPushButton* btnAddFolder;
  QPushButton* btnRemoveFolder;
  QCheckBox* cbPreload;
  QPushButton* btnOverrides;
  // Engine
  QLabel* laOutputVolumeCaption;
  QSlider* tbOutputVolume;
  QLabel* laOutputVolume;
  QLabel* laPolyphonyCaption;
  QSlider* tbPolyphony;
  QLabel* laPolyphony;
  QLabel* laBankSelector;
  QComboBox* cbBankSelector;
  QLabel* laPriority;
  QComboBox* cbPriority;
  QCheckBox* cbMultiCores;
  QCheckBox* cbFilterNrpn;
  QCheckBox* cbStartUp;
  QCheckBox* cbShowAtStart;
  QPushButton* btnCheckVersion;
  // Effects
  QCheckBox* cbReverb;
  QGroupBox* rgMVerbPresets;
  std::array<QRadioButton*, 6> FPresetButtons{};
  std::array<QLabel*, 2> FSlotCaptions{};
  std::array<QLineEdit*, 2> FSlotPaths{};
  std::array<QPushButton*, 2> FSlotBrowse{};
  std::array<QPushButton*, 2> FSlotEdit{};
  std::array<QPushButton*, 2> FSlotRemove{};
  // Hotkeys
  std::array<QLabel*, 2> FHotkeyCaptions{};
  std::array<QLabel*, 2> FHotkeyPanels{};
  std::array<QPushButton*, 2> FHotkeyDefine{};
  // OK, Cancel
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

// The status bar's note when the system refused the thread priority of the setup.
QString ThreadPriorityRefusedText();

// The device names of every MIDI input back end as they are now, without rebuilding the
// engine's device list (which an open port forbids).
std::vector<std::string> CurrentMidiInputNames();
