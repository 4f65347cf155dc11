// The main window: it owns the program's life (start message, engine play/sleep, the
// notification-area icon, the global hotkeys, exit), the playback volumes and meters, the
// effects pages and the menus.
//
// Thread contract: the user interface thread. Engine threads reach it only through the
// mailbox (TUiMailbox), whose wake-ups arrive here as socket notifications.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <array>
#include <memory>

#include "ui/engine_link.h"
#include "ui/mailbox.h"
#include "ui/setup/setup_dialog.h"
#include "ui/shell_logic.h"
#include "ui/tracks/track_list.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QRadioButton;
class QSlider;
class QSocketNotifier;
class QTabWidget;
class QTimer;
class QToolButton;
class QPushButton;
class TGlobalHotkeys;
class TKeyboardForm;
class TSingleInstance;

// Registers the program's pictures (once); windows call it before they load one.
void InitUiResources();

struct TDesktopOptions {
  std::string Ini;  // --ini FILE: the configuration file to use
};

class TMainForm final : public QMainWindow,
                        private TStartHost,
                        public TEngineControl,
                        private TTrackListHost,
                        private TSetupHost {
  Q_OBJECT
public:
  explicit TMainForm(const TDesktopOptions& Options);
  ~TMainForm() override;

  // False when the configuration failed: the program ends without writing anything.
  bool Created() const { return FCreated; }
  // The start message; false when the program must end.
  bool MsgStart();
  // Shown at start: autostart off, "Show at Start up", or no notification area.
  bool ShowAtStart() const;

  // TEngineControl: play/sleep (btnRecordClick).
  bool Playing() const override { return FPlaying; }
  void Play() override;
  void Stop() override;
  void PlayOrSleep();

  // CreateHotkey with the identifiers 168921 / 168922.
  bool CreateHotkey(int Which, int Key, bool Save);
  void OnHotkey(int Id);
  void ShowLMaxLevel(int Value);
  void ShowRMaxLevel(int Value);
  void SetLanguage(int Language);
  int Language() const { return FLanguage; }
  // Exit ("E&XIT" and the tray's "Exit"): at once when sleeping, else after the engine
  // has stopped.
  void Exit();
  // Reloads every text from the translation catalogues (also on every language change).
  void UpdateStrings();
  const TVolumePair& Volumes() const { return FVolumes; }

protected:
  void changeEvent(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

private:
  // TTrackListHost
  bool EngineRunning() const override { return TEngineLink::Running(); }
  void AllChannelNotesOff(int Channel) override { TEngineLink::AllChnlNotesOff(Channel); }
  const TSf2Riff* DefaultBank() const override { return FEngine.DefaultBank(); }

  // TStartHost
  bool AnotherInstanceRuns() override;
  void ShowAlreadyRunning() override;
  bool MidiInputDeviceExists() override;
  void ShowNoMidiDevice() override;
  bool DefaultBankExists() override;
  void ChooseDefaultBank() override;
  bool AskRetryDefaultBank() override;
  bool FirstRun() override;
  void ShowHints() override;
  double LastVersionCheck() override;
  double Today() override;
  QString StoredCurrentVersion() override;
  void StoreCurrentVersion(const QString& Version) override;
  void ShowWhatsNew() override;
  bool RunQuietUpdateCheck() override;
  bool Autostart() override;
  bool AskAutostart() override;
  void SwitchOnAutostart() override;
  void StartEngine() override;
  void ShowSleeping() override;
  void StartDone() override;

  // TSetupHost
  TZorimvelConfig& Config() override { return FEngine.Config(); }
  bool LoadNewDefaultBank(const std::string& File, std::string& Why) override;
  std::string LoadedBankFile() const override { return FEngine.LoadedBankFile(); }
  bool ReverbOn() const override;
  int ReverbPreset() const override;
  void SetReverb(bool On, int Preset) override;
  void SetLatency(int Blocks) override;
  void VolumesForGain(int& Left, int& Right) const override;
  int HotkeyKey(int Which) const override;
  bool DefineHotkey(int Which, int Key) override;
  void EffectSlotsChanged() override { UpdateStrings(); }
  void CheckForNewVersion() override { RunInteractiveUpdateCheck(); }
  bool EnginePlaying() const override { return FPlaying; }
  void RestartEngine() override;

  void BuildWindow();
  void BuildMenus();
  void BuildTray();
  void ShowState();
  void SetLeftVolume(int Value);
  void SetRightVolume(int Value);
  void ApplyVolumes();
  void UpdateLatency();
  void DrainMailbox();
  // Shows the presets the engine selected since the last look (program changes, the
  // first note of a track).
  void ShowChangedPresets();
  void ShowWindowToFront();
  void HideWindow();
  // Page: a TSetupPage, or -1 for the page shown last.
  void OpenOptions(int Page = -1);
  void OpenKeyboard();
  void ResetControllers();
  void Panic();
  void ShowAbout();
  void RunInteractiveUpdateCheck();
  void WriteSettingsAndQuit();

  TEngineLink FEngine;
  TUiMailbox FMailbox;
  std::unique_ptr<TSingleInstance> FInstance;
  std::unique_ptr<TGlobalHotkeys> FHotkeys;
  std::unique_ptr<THotkeyBook> FHotkeyBook;
  QSocketNotifier* FMailboxNotifier = nullptr;
  QSocketNotifier* FHotkeyNotifier = nullptr;
  QTimer* FExitTimer = nullptr;
  // Every 5 s: a MIDI port plugged in or gone.
  QTimer* FPortTimer = nullptr;
  TSetupForm* FSetup = nullptr;

  bool FCreated = false;
  bool FStarted = false;
  bool FPlaying = false;
  bool FAnotherInstance = false;
  bool FExiting = false;
  bool FAutostart = false;
  int FLanguage = 1;
  QString FVersion;
  TVolumePair FVolumes;
  std::array<const void*, 16> FShownPresets{};

  // Toolbar and controls.
  QToolButton* btnClose;
  QToolButton* btnSetup;
  QToolButton* btnRecord;
  QToolButton* btnExit;
  QGroupBox* gbVolume;
  QSlider* tbPlayVolumeL;
  QSlider* tbPlayVolumeR;
  std::array<QLabel*, 4> FScaleLabels{};
  QCheckBox* cbLockLR;
  QProgressBar* barLeft;
  QProgressBar* barRight;
  QTabWidget* EffectsPages;
  QCheckBox* cbReverb;
  QGroupBox* rgMVerbPresets;
  std::array<QRadioButton*, 6> FPresetButtons{};
  QLabel* laFirst;
  QLabel* laSecond;
  QLabel* stChorusFx;
  QLabel* stReverbFx;
  QPushButton* btnEditChorusFx;
  QPushButton* btnEditReverbFx;
  TTrackListPanel* FTracks = nullptr;
  QWidget* FLatencyTab;
  QGroupBox* gbLatency;
  QSlider* tbLatency;
  QLabel* laLatency;
  QPushButton* btnKeyboard;
  QPointer<TKeyboardForm> FKeyboard;
  QPushButton* btnReset;

  // Menus.
  QMenu* FFileMenu;
  QMenu* FOptionsMenu;
  QMenu* FLanguageMenu;
  QAction* FSelectBank;
  QAction* FOverrides;
  QAction* FMoreBanks;
  QAction* FAbout;
  std::array<QAction*, 5> FOptionPages{};
  std::array<QAction*, 5> FLanguageActions{};

  // Notification area.
  QSystemTrayIcon* TrayIcon1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* FRun;
  QAction* FStop;
  QAction* FPanic;
  QAction* FResetControllers;
  QAction* FShowList;
  QAction* FTrayOptions;
  QAction* FTrayAbout;
  QAction* FTrayExit;
};
