// The effect editor window (see vst_editor_window.h).
#include "ui/vst_editor/vst_editor_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/config.h"
#include "effects/vst/vst_plugin.h"
#include "platform/log.h"
#include "ui/vst_editor/kept_programs.h"

namespace {

constexpr int RowPitch = 19;          // pixels between generic rows
// At a pitch of 19 pixels, 26 whole rows (494 pixels) fit below this limit; a plug-in with 27 or
// more parameters is scrolled.
constexpr int MaxGenericHeight = 500; // the generic editor scrolls beyond this
constexpr int ProgramsPerColumn = 32;
constexpr int MinimumClientWidth = 701;
// Linux plug-in editors draw, animate and answer the mouse from effEditIdle (there is no
// message loop of their own), so once a second would freeze them: they get it about 30
// times a second, the pace Linux hosts drive their plug-in editors at.
constexpr int EditorIdleMs = 33;

// Plug-ins' own editors need an X window as their parent; Qt's windows are X windows on
// the xcb platform (and the test platform draws nowhere, so a test plug-in may "open" one).
bool CanEmbedX11Editor() {
  const QString Platform = QGuiApplication::platformName();
  return Platform == "xcb" || Platform == "offscreen";
}

// Qt reads "&" in a button's text as a shortcut mark, so a program name containing one would be
// shown altered and would give the button a shortcut.
QString WithoutAmpersands(QString Text) { return Text.remove('&'); }

// A generic row's value: the plug-in's display text, and its unit in brackets.
QString ValueText(TVSTPlugin& Plugin, int32_t Index) {
  // A display text of "-6.0" with the unit "dB" becomes "-6.0 [dB]"; without a unit the brackets
  // are left out as well.
  const std::string Unit = Plugin.GetParamLabel(Index);
  return QString::fromStdString(Plugin.GetParamDisplay(Index) + (Unit.empty() ? "" : " [" + Unit + "]"));
}

}  // namespace

// Each plug-in remembers its window in EditWindow, so a second call finds the same window again
// and Owner counts only when the window is created.
TVSTEWindow* OpenEffectEditor(TVSTPlugin& Plugin, QWidget* Owner) {
  auto* Window = static_cast<TVSTEWindow*>(Plugin.EditWindow);
  if (Window == nullptr) {
    Window = new TVSTEWindow(Owner);
    Plugin.EditWindow = Window;
    // The plug-in may be closed (its slot cleared, the program ending) while the window
    // is open: the window lets go of it before it goes.
    Plugin.OnClosing = [Window](TVSTPlugin& Closing) {
      Window->DropEffect(&Closing);
      Closing.EditWindow = nullptr;
      Window->hide();
      Window->deleteLater();
    };
  }
  // The window is still hidden here on first use, so the editor is built and sized before it
  // appears; showEvent then starts the timers.
  Window->CreateEditor(&Plugin);
  Window->show();
  Window->raise();
  Window->activateWindow();
  return Window;
}

TVSTEWindow::TVSTEWindow(QWidget* Owner) : QWidget(Owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("VSTEWindow");
  setMinimumWidth(MinimumClientWidth);
  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(0, 0, 0, 0);
  Main->setSpacing(0);

  FTopPanel = new QWidget;
  auto* Top = new QHBoxLayout(FTopPanel);
  Top->setContentsMargins(6, 4, 6, 4);
  gbProgram = new QGroupBox;
  auto* Prog = new QHBoxLayout(gbProgram);
  btnProgram = new QToolButton;
  btnProgram->setObjectName("btnProgram");
  // Only the arrow part opens the menu by itself in this mode. A click on the button's face emits
  // clicked, which ShowProgramMenu answers by opening the same menu.
  btnProgram->setPopupMode(QToolButton::MenuButtonPopup);
  btnProgram->setToolButtonStyle(Qt::ToolButtonTextOnly);
  btnProgram->setMinimumWidth(190);
  pmPrograms = new QMenu(this);
  FProgramGroup = new QActionGroup(this);
  // Checking one program's item unchecks the previous one, which ShowProgramChoice relies on: it
  // only ever checks.
  FProgramGroup->setExclusive(true);
  btnProgram->setMenu(pmPrograms);
  connect(btnProgram, &QToolButton::clicked, this, &TVSTEWindow::ShowProgramMenu);
  btnSaveProg = new QPushButton;
  btnSaveProg->setObjectName("btnSaveProg");
  btnDeleteprog = new QPushButton;
  btnDeleteprog->setObjectName("btnDeleteprog");
  Prog->addWidget(btnProgram);
  Prog->addWidget(btnSaveProg);
  Prog->addWidget(btnDeleteprog);
  gbMode = new QGroupBox;
  auto* Mode = new QHBoxLayout(gbMode);
  cbActive = new QCheckBox;
  cbActive->setObjectName("cbActive");
  btnPanic = new QPushButton;
  btnPanic->setObjectName("btnPanic");
  rbReplace = new QRadioButton;
  rbReplace->setObjectName("rbReplace");
  rbReplace->setChecked(true);
  rbMix = new QRadioButton;
  rbMix->setObjectName("rbMix");
  Mode->addWidget(cbActive);
  Mode->addWidget(btnPanic);
  Mode->addWidget(rbReplace);
  Mode->addWidget(rbMix);
  Top->addWidget(gbProgram);
  Top->addWidget(gbMode);
  Top->addStretch();
  Main->addWidget(FTopPanel);

  Panel4 = new QWidget;
  Panel4->setObjectName("Panel4");
  // The plug-in's editor becomes a child of this widget's own X window.
  Panel4->setAttribute(Qt::WA_NativeWindow);
  Panel4->setAttribute(Qt::WA_DontCreateNativeAncestors, false);
  Main->addWidget(Panel4, 1);

  ScrollBox = new QScrollArea;
  ScrollBox->setObjectName("ScrollBox");
  // FRows keeps the size that BuildGenericEditor gives it, so rows beyond the visible height are
  // scrolled instead of being squeezed into the view.
  ScrollBox->setWidgetResizable(false);
  FRows = new QWidget;
  ScrollBox->setWidget(FRows);
  Main->addWidget(ScrollBox, 1);
  Panel4->hide();

  // Two paces: this timer takes a full snapshot of the program's data to find changes, which once
  // a second is enough for, while FIdleTimer only keeps the plug-in's own editor moving.
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TVSTEWindow::Tick);
  FIdleTimer = new QTimer(this);
  FIdleTimer->setInterval(EditorIdleMs);
  connect(FIdleTimer, &QTimer::timeout, this, &TVSTEWindow::IdleEditor);

  connect(btnSaveProg, &QPushButton::clicked, this, &TVSTEWindow::SaveProgram);
  connect(btnDeleteprog, &QPushButton::clicked, this, &TVSTEWindow::DeleteSavedProgram);
  connect(btnPanic, &QPushButton::clicked, this, &TVSTEWindow::ResetPlugin);
  // Only the user's click switches the effect; setting the box from the plug-in does not.
  connect(cbActive, &QCheckBox::clicked, this, [this](bool On) {
    if (AEffect != nullptr) AEffect->inUse.store(On);
  });
  // A switch between the two modes toggles both buttons, so the handler runs twice. Both runs read
  // rbReplace and therefore store the same value: 1 for replace, 0 for mix.
  for (QRadioButton* B : {rbReplace, rbMix})
    connect(B, &QRadioButton::toggled, this, [this] {
      if (AEffect != nullptr) AEffect->Instance.store(rbReplace->isChecked() ? 1 : 0);
    });
  UpdateStrings();
}

// The plug-in's editor lives inside our X window: it is closed before that goes.
TVSTEWindow::~TVSTEWindow() { DropEffect(); }

void TVSTEWindow::UpdateStrings() {
  FProgramChanged = tr("Program has changed");
  FRestoredLater = tr("The original parameters will be restored after you restart Zorimvel");
  FTopPanel->setToolTip(tr("Press <Esc> to close"));
  gbProgram->setTitle(tr("Program"));
  // Once the menu is filled the button carries the chosen program's caption, which a change of
  // language must not overwrite.
  if (FProgramItems.empty()) btnProgram->setText(tr("Select program"));
  btnSaveProg->setText(tr("Save changes"));
  btnSaveProg->setToolTip(tr("Save data for this program in Zorimvel's configuration setting"));
  btnDeleteprog->setText(tr("Delete saved"));
  btnDeleteprog->setToolTip(tr("Delete this program data from the configuration settings and replace it with the default data"));
  gbMode->setTitle(tr("Process mode"));
  cbActive->setText(tr("Active"));
  cbActive->setToolTip(tr("Active or silent"));
  btnPanic->setText(tr("Reset"));
  btnPanic->setToolTip(tr("Reset the VST"));
  rbReplace->setText(tr("Replace"));
  rbReplace->setToolTip(tr("Output is 100% effect"));
  rbMix->setText(tr("Mix (50/50)"));
  rbMix->setToolTip(tr("Mix \"dry\" and \"wet\" 50/50"));
  if (AEffect == nullptr) setWindowTitle(tr("VST Effect"));
  else UpdateCaption();
  FitTopPanel();
}

void TVSTEWindow::FitTopPanel() {
  // The controls above the editor keep their room in every language: the window is at
  // least 701 pixels wide, and wider where the texts need it.
  const int Needed = std::max(MinimumClientWidth, FTopPanel->sizeHint().width());
  // SizeForOwnEditor and BuildGenericEditor use this as their lower limit, so a narrow plug-in
  // editor cannot cut off the controls above it.
  FMinimumWidth = Needed;
  // The minimum is only raised here. A wide plug-in editor may already have set a larger one, and
  // that has to stay.
  if (minimumWidth() < Needed) setMinimumWidth(Needed);
  if (width() < Needed) resize(Needed, height());
}

bool TVSTEWindow::HasUnsavedProgs() {
  UpdateStrings();
  return std::find(ProgChanged.begin(), ProgChanged.end(), true) != ProgChanged.end();
}

void TVSTEWindow::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) UpdateStrings();
  QWidget::changeEvent(Event);
}

// --- Attaching a plug-in ---------------------------------------------------------------

void TVSTEWindow::CreateEditor(TVSTPlugin* Plugin) {
  if (Plugin == nullptr) return;
  // Rebuilding for the same plug-in would throw away the change marks and reference data of its
  // programs, so the window is only shown.
  if (Plugin == AEffect) {
    show();
    return;
  }
  // Must run while AEffect still names the former plug-in: it closes that plug-in's editor, cuts
  // its link to this window and empties the per-program lists.
  DropEffect();
  TLogScope Scope("TVSTEWindow.CreateEditor");
  AEffect = Plugin;
  EffectName = EffectNameOf(Plugin->VSTFile());
  setWindowTitle(QString::fromStdString(EffectName));
  rbReplace->setEnabled(true);
  rbMix->setEnabled(true);
  btnSaveProg->setEnabled(false);
  cbActive->setChecked(Plugin->inUse.load());
  {
    // The slot's stored mode stands; a plug-in without a replacing entry always mixes.
    const QSignalBlocker B1(rbReplace), B2(rbMix);
    // Without the blockers above, setting the buttons would run their toggled handler and write
    // the shown mode back into Instance. With CanReplacing false and Instance 1, the window shows
    // "Mix" and Instance stays 1.
    const bool Replace = Plugin->CanReplacing && Plugin->Instance.load() != 0;
    rbReplace->setChecked(Replace);
    rbMix->setChecked(!Replace);
  }
  ClearGenericRows();

  bool OwnEditor = false;
  if (Plugin->HasEditor && !CanEmbedX11Editor()) {
    LogLine("TVSTEWindow: no X11 window to embed the plug-in's editor in; generic editor");
    // Clearing the flag also keeps showEvent from trying to open the plug-in's own editor later.
    Plugin->HasEditor = false;
  }
  if (Plugin->HasEditor) {
    ScrollBox->hide();
    // Panel4 is shown before the plug-in is handed its window, and hidden again when no usable
    // editor comes of it.
    Panel4->show();
    OwnEditor = OpenOwnEditor();
    if (!OwnEditor) {
      Plugin->HasEditor = false;
      Panel4->hide();
    }
  }
  if (!OwnEditor && Plugin->numParams() > 0) BuildGenericEditor();

  // The lists have at least one entry, so with numPrograms() at 0 the index 0 is still in range
  // and change detection, saving and deleting work on program 0.
  const size_t Programs = static_cast<size_t>(std::max(Plugin->numPrograms(), 1));
  ProgChanged.assign(Programs, false);
  ProgData.assign(Programs, {});
  ProgDataTaken.assign(Programs, false);
  FProgramTag = 0;
  ClearProgramItems();
  btnProgram->setText(tr("Select program"));
  // A plug-in without programs keeps its data as program 0.
  btnDeleteprog->setEnabled(KeptProgramExists(ConfigPath, EffectName, FProgramTag));
  // Filling the menu also selects the plug-in's current program, which replaces the button's text
  // and the state of the buttons set above.
  if (Plugin->numPrograms() > 0) BuildProgramMenu();
  // A plug-in without programs did not pass through BuildProgramMenu, which starts the timer
  // itself. If the window is still hidden, showEvent starts it.
  if (isVisible()) Timer1->start();
}

// Opens the plug-in's editor inside Panel4 and answers whether it reported a size. On false the
// caller falls back to the generic rows.
bool TVSTEWindow::OpenOwnEditor() {
  try {
    // winId() creates the native X window if there is none yet. Its number, not an address,
    // travels in the pointer argument of EditOpen.
    const auto Parent = static_cast<uintptr_t>(Panel4->winId());
    AEffect->EditOpen(reinterpret_cast<void*>(Parent));
    FEditorOpen = true;
  } catch (...) {
    FEditorOpen = false;
  }
  try {
    AEffect->EditIdle();
    const ERect Rect = AEffect->GetEditRect();
    // A bottom edge of 0 counts as "no size". The rectangle is asked for only after the editor was
    // opened and given one idle call.
    if (Rect.bottom != 0) {
      SizeForOwnEditor();
      FIdleTimer->start();
      return true;
    }
  } catch (...) {
  }
  // An editor that gives no size is no editor we can show: close what was opened, so it
  // does not go on drawing into a hidden window.
  if (FEditorOpen) {
    try {
      AEffect->EditClose();
    } catch (...) {
    }
    FEditorOpen = false;
  }
  return false;
}

// Fits the window to the plug-in's rectangle, taking each direction separately; an extent of 50
// pixels or less is ignored and the present size kept. For a 600 by 400 editor, a top panel 60
// high and FMinimumWidth 701, Panel4 gets a minimum of 600 by 400 and the window becomes 701 by
// 460.
void TVSTEWindow::SizeForOwnEditor() {
  ERect Rect{};
  try {
    Rect = AEffect->GetEditRect();
  } catch (...) {
    return;
  }
  const int Width = Rect.right - Rect.left;
  const int Height = Rect.bottom - Rect.top;
  const int Top = TopPanelHeight();
  int ClientWidth = width();
  int ClientHeight = height();
  if (Width > 50) {
    ClientWidth = Width;
    Panel4->setMinimumWidth(Width);
  }
  if (Height > 50) {
    ClientHeight = Height + Top;
    Panel4->setMinimumHeight(Height);
  }
  resize(std::max(ClientWidth, FMinimumWidth), ClientHeight);
  setMinimumSize(std::max(ClientWidth, FMinimumWidth), ClientHeight);
}

// Does nothing while the generic editor is shown, so callers such as SelectProgram and ResetPlugin
// need not ask which editor is up. An exception from the plug-in is dropped here, because it must
// not travel through Qt's event loop.
void TVSTEWindow::IdleEditor() {
  if (AEffect == nullptr || !FEditorOpen) return;
  try {
    AEffect->EditIdle();
  } catch (...) {
  }
}

void TVSTEWindow::DropEffect(TVSTPlugin* Plugin) {
  // A call for a plug-in that is no longer the attached one leaves the present one alone.
  if (Plugin != nullptr && Plugin != AEffect) return;
  // The timers stop first, so that no tick calls an editor that is being closed.
  Timer1->stop();
  FIdleTimer->stop();
  if (AEffect != nullptr && FEditorOpen) {
    try {
      AEffect->EditClose();
    } catch (...) {
    }
  }
  FEditorOpen = false;
  // The window can go before the plug-in, for instance together with its Owner. The plug-in must
  // then not keep a pointer to it, and the empty EditWindow makes the next OpenEffectEditor create
  // a new window. A plug-in that points to a different window is left as it is.
  if (AEffect != nullptr && AEffect->EditWindow == this) {
    AEffect->OnClosing = nullptr;
    AEffect->EditWindow = nullptr;
  }
  AEffect = nullptr;
  // With the lists empty, ProgramInRange is false for every program, so the methods that index
  // them turn back.
  ProgChanged.clear();
  ProgData.clear();
  ProgDataTaken.clear();
}

// --- Generic editor --------------------------------------------------------------------

void TVSTEWindow::ClearGenericRows() {
  // The three lists run in parallel, one entry per parameter, and are emptied together so that an
  // index stays valid in all of them or in none.
  for (QScrollBar* S : ScrollBars) delete S;
  for (QLabel* L : Labels) delete L;
  for (QLabel* V : Values) delete V;
  ScrollBars.clear();
  Labels.clear();
  Values.clear();
  FRows->resize(0, 0);
}

void TVSTEWindow::BuildGenericEditor() {
  Panel4->hide();
  ScrollBox->show();
  const int Count = AEffect->numParams();
  // With these widths the label starts at 4, the value at 138 and the slider at 252, ending at 652
  // in a row panel 656 wide.
  constexpr int LabelWidth = 130, ValueWidth = 110, SliderWidth = 400;
  for (int i = 0; i < Count; ++i) {
    auto* Label = new QLabel(FRows);
    Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label->setGeometry(4, RowPitch * i, LabelWidth, RowPitch - 2);
    auto* Value = new QLabel(FRows);
    Value->setFrameShape(QFrame::Box);
    Value->setGeometry(8 + LabelWidth, RowPitch * i, ValueWidth, RowPitch - 2);
    auto* Slider = new QScrollBar(Qt::Horizontal, FRows);
    // Slider positions are thousandths of the parameter's 0 to 1 range: 0.25 stands at 250.
    Slider->setRange(0, 1000);
    Slider->setPageStep(50);
    Slider->setGeometry(12 + LabelWidth + ValueWidth, RowPitch * i, SliderWidth, RowPitch - 2);
    connect(Slider, &QScrollBar::valueChanged, this, [this, i](int Position) { SliderMoved(i, Position); });
    Labels.push_back(Label);
    Values.push_back(Value);
    ScrollBars.push_back(Slider);
  }
  FRows->resize(16 + LabelWidth + ValueWidth + SliderWidth, Count * RowPitch);
  // The sliders are already connected, so setValue would call SliderMoved and write rounded values
  // into the plug-in: 0.4567 is shown at 457 and would come back as 0.457. While Updating is set,
  // SliderMoved ignores the signal.
  Updating = true;
  try {
    for (int i = 0; i < Count; ++i) {
      const std::string Name = AEffect->GetParamName(i);
      // The first parameter without a name ends the filling. The rows after it exist with empty
      // labels and their sliders at 0, until RefreshGenericRows reads their values.
      if (Name.empty()) break;
      const QString Shown = QString::fromStdString(Name);
      Labels[static_cast<size_t>(i)]->setText(Shown);
      ScrollBars[static_cast<size_t>(i)]->setToolTip(Shown);
      ScrollBars[static_cast<size_t>(i)]->setValue(static_cast<int>(std::lround(AEffect->GetParameter(i) * 1000.0f)));
      Values[static_cast<size_t>(i)]->setText(ValueText(*AEffect, i));
    }
  } catch (...) {
  }
  // Stands after the catch, so the sliders answer the user again even when the plug-in threw
  // halfway.
  Updating = false;
  // Ten parameters need 190 pixels of rows; forty would need 760 and are held at 500. The top
  // panel and 5 spare pixels are added to that.
  const int Height = std::min(Count * RowPitch, MaxGenericHeight) + TopPanelHeight() + 5;
  // An own editor shown earlier in this window may have left a large minimum height, which would
  // hold up the resize that follows.
  setMinimumSize(FMinimumWidth, 0);
  resize(std::max(370, FMinimumWidth), Height);
}

// Reads all values from the plug-in again after a program switch or after kept data was applied,
// since both change parameters without touching the sliders. Names are not read again.
void TVSTEWindow::RefreshGenericRows() {
  if (ScrollBars.empty() || AEffect == nullptr) return;
  Updating = true;
  try {
    for (size_t i = 0; i < ScrollBars.size(); ++i) {
      const auto Index = static_cast<int32_t>(i);
      Values[i]->setText(ValueText(*AEffect, Index));
      ScrollBars[i]->setValue(static_cast<int>(std::lround(AEffect->GetParameter(Index) * 1000.0f)));
    }
  } catch (...) {
  }
  Updating = false;
}

void TVSTEWindow::SliderMoved(int Index, int Position) {
  if (Updating || AEffect == nullptr) return;
  try {
    // Position 250 is sent as 0.25. The text is then asked from the plug-in, because only it knows
    // how the value is displayed.
    AEffect->SetParameter(Index, static_cast<float>(Position) / 1000.0f);
    Values[static_cast<size_t>(Index)]->setText(ValueText(*AEffect, Index));
  } catch (...) {
  }
}

// isHidden() tells whether the box itself was hidden, so the answer is also right while the whole
// window is not on screen, where isVisible() would be false.
bool TVSTEWindow::GenericEditorShown() const { return !ScrollBox->isHidden() && !ScrollBars.empty(); }

QScrollBar* TVSTEWindow::GenericSlider(int Index) const {
  return Index >= 0 && static_cast<size_t>(Index) < ScrollBars.size() ? ScrollBars[static_cast<size_t>(Index)] : nullptr;
}

QString TVSTEWindow::GenericValueText(int Index) const {
  return Index >= 0 && static_cast<size_t>(Index) < Values.size() ? Values[static_cast<size_t>(Index)]->text() : QString();
}

QString TVSTEWindow::GenericLabelText(int Index) const {
  return Index >= 0 && static_cast<size_t>(Index) < Labels.size() ? Labels[static_cast<size_t>(Index)]->text() : QString();
}

int TVSTEWindow::ScrollRange() const { return FRows->height(); }

// The size hint is used instead of the actual height because the window is sized before it is
// first laid out.
int TVSTEWindow::TopPanelHeight() const { return FTopPanel->sizeHint().height(); }

// --- Programs --------------------------------------------------------------------------

void TVSTEWindow::ClearProgramItems() {
  // The menu's buttons go with the menu's widget, before the items they show.
  pmPrograms->clear();
  for (QAction* A : FProgramItems) delete A;
  FProgramItems.clear();
  FColumnStarts.clear();
}

// Collects all names first and builds the menu only afterwards, so a failure while asking for
// names leaves an empty menu, not half of one. Without indexed names the plug-in is switched
// through all its programs and ends on the last; BuildProgramMenu notes the current one beforehand
// and returns to it.
void TVSTEWindow::FillProgramItems(bool ByIndexedNames) {
  ClearProgramItems();
  const int Count = AEffect->numPrograms();
  std::vector<QString> Names;
  for (int i = 0; i < Count; ++i) {
    std::string Name;
    if (ByIndexedNames) {
      char Buffer[300] = {};
      if (AEffect->GetProgramNameIndexed(0, i, Buffer) == 0) {
        // The plug-in cannot name its programs by number after all: start again by
        // switching to each one.
        FillProgramItems(false);
        return;
      }
      // The length is limited to the buffer, so a name that fills all 300 bytes without a closing
      // zero is still read within bounds.
      Name.assign(Buffer, strnlen(Buffer, sizeof Buffer));
    } else {
      AEffect->SetProgram(i);
      AEffect->EditIdle();
      Name = AEffect->GetProgramName();
    }
    Names.push_back(QString::fromStdString(Name));
  }
  // The items sit in columns of 32, each column after the first behind a bar.
  auto* Columns = new QWidget;
  auto* Row = new QHBoxLayout(Columns);
  Row->setContentsMargins(2, 2, 2, 2);
  QVBoxLayout* Column = nullptr;
  for (int i = 0; i < Count; ++i) {
    // Program 7 is listed as "007: " and its name. With the group as parent, the action joins it
    // and takes part in its exclusive check mark.
    auto* Item = new QAction(QString::asprintf("%.3d: ", i) + Names[static_cast<size_t>(i)], FProgramGroup);
    Item->setCheckable(true);
    Item->setData(i);
    connect(Item, &QAction::triggered, this, [this, i] {
      // The items are buttons on a widget inside the menu, so a click on one does not close the
      // menu the way an ordinary menu entry does.
      pmPrograms->close();
      SelectProgram(i);
    });
    FProgramItems.push_back(Item);
    // 70 programs give columns starting at 0, 32 and 64, the last one holding six items.
    if (i % ProgramsPerColumn == 0) {
      if (i > 0) {
        auto* Bar = new QFrame;
        Bar->setFrameShape(QFrame::VLine);
        Row->addWidget(Bar);
      }
      Column = new QVBoxLayout;
      Column->setSpacing(0);
      Row->addLayout(Column);
      FColumnStarts.push_back(i);
    }
    auto* Button = new QToolButton;
    Button->setDefaultAction(Item);
    Button->setAutoRaise(true);
    Button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Column->addWidget(Button);
  }
  // The last column may be shorter than the others; the stretch keeps its items at the top.
  if (Column != nullptr) Column->addStretch();
  auto* Holder = new QWidgetAction(pmPrograms);
  // The action takes ownership of the widget, so clearing the menu in ClearProgramItems frees the
  // columns and buttons with it.
  Holder->setDefaultWidget(Columns);
  pmPrograms->addAction(Holder);
}

void TVSTEWindow::BuildProgramMenu() {
  Timer1->stop();
  try {
    // Read before the menu is filled, because listing the names may switch the plug-in through its
    // programs.
    const int Remembered = AEffect->GetProgram();
    TVstIntPtr Version = AEffect->GetVstVersion();
    if (Version == 0) Version = 1;
    // Names are asked for by number only from version 2000 on; a plug-in that reports 0 is treated
    // as version 1 and gets switched through its programs.
    FillProgramItems(Version >= 2000);
    if (Remembered >= 0 && static_cast<size_t>(Remembered) < FProgramItems.size()) {
      SelectProgram(Remembered);
      AEffect->SetProgram(Remembered);
    }
  } catch (...) {
  }
  Timer1->start();
}

void TVSTEWindow::ShowProgramMenu() {
  if (!FProgramItems.empty()) pmPrograms->popup(btnProgram->mapToGlobal(QPoint(0, btnProgram->height())));
}

QStringList TVSTEWindow::ProgramCaptions() const {
  QStringList Captions;
  for (QAction* A : FProgramItems) Captions << A->text();
  return Captions;
}

// Changes only what the window shows. setChecked does not emit triggered, so SelectProgram is not
// entered again, and Tick can use this when the plug-in has already switched by itself.
void TVSTEWindow::ShowProgramChoice(int p) {
  if (p < 0 || static_cast<size_t>(p) >= FProgramItems.size()) return;
  FProgramItems[static_cast<size_t>(p)]->setChecked(true);
  btnProgram->setText(WithoutAmpersands(FProgramItems[static_cast<size_t>(p)]->text()));
  FProgramTag = p;
}

void TVSTEWindow::SelectProgram(int p) {
  if (AEffect == nullptr) return;
  Timer1->stop();
  ShowProgramChoice(p);
  // ShowProgramChoice returns early when p has no menu item, as with program 0 of a plug-in
  // without programs, so the tag is set here in any case.
  FProgramTag = p;
  try {
    AEffect->SetProgram(p);
    AEffect->EditIdle();
  } catch (...) {
  }
  RefreshGenericRows();
  IdleEditor();
  // The plug-in may take a moment to settle into the new program before its data is
  // taken as the reference.
  QThread::msleep(100);
  if (ProgramInRange(p)) {
    const auto i = static_cast<size_t>(p);
    // The reference is taken at the first visit only. Coming back to a program compares it with
    // that first copy, or with what was saved since.
    if (!ProgDataTaken[i]) {
      ProgData[i] = ProgramSnapshot(*AEffect);
      ProgDataTaken[i] = true;
    }
    const bool Kept = KeptProgramExists(ConfigPath, EffectName, p);
    btnDeleteprog->setEnabled(Kept);
    btnSaveProg->setEnabled(ProgChanged[i]);
    // Kept data is applied only if it would not overwrite changes the user has made to this
    // program, and only once per run for the slot and program.
    if (Kept && !ProgChanged[i] && !SavedProgApplied(AEffect->Bus, p)) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      // ApplySavedProgram answers false instead of throwing, so the wait cursor is taken back on
      // failure too; the button then goes grey.
      btnDeleteprog->setEnabled(ApplySavedProgram(*AEffect, p, ConfigPath));
      QApplication::restoreOverrideCursor();
      RefreshGenericRows();
      // The next tick takes the applied data as the new reference.
      ProgData[i].clear();
      ProgDataTaken[i] = false;
    }
  }
  UpdateCaption();
  Timer1->start();
}

void TVSTEWindow::Tick() {
  if (AEffect == nullptr) return;
  if (FEditorOpen) {
    try {
      AEffect->EditIdle();
      // The user may switch programs in the plug-in's own editor.
      const int Current = AEffect->GetProgram();
      if (Current != FProgramTag && Current >= 0 && static_cast<size_t>(Current) < FProgramItems.size()) {
        // The plug-in has already switched, so only the display follows. Returning here leaves the
        // snapshot to the next tick, a second later, when the new program has had time to settle.
        ShowProgramChoice(Current);
        return;
      }
    } catch (...) {
    }
  }
  const int t = FProgramTag;
  if (!ProgramInRange(t)) return;
  const auto i = static_cast<size_t>(t);
  // The mark stays until the program is saved, even if the user turns the parameter back, so a
  // changed program needs no further snapshots.
  if (!ProgChanged[i]) {
    std::vector<uint8_t> Snapshot = ProgramSnapshot(*AEffect);
    // Without a reference, as after kept data was applied, the present data becomes the reference
    // and does not count as a change.
    if (!ProgDataTaken[i]) {
      ProgData[i] = std::move(Snapshot);
      ProgDataTaken[i] = true;
    } else if (Snapshot != ProgData[i]) {
      ProgChanged[i] = true;
    }
  }
  btnSaveProg->setEnabled(ProgChanged[i]);
  UpdateCaption();
}

void TVSTEWindow::UpdateCaption() {
  if (AEffect == nullptr) return;
  QString Caption = QString::fromStdString(EffectName);
  // A plug-in file named "Reverb" with kept data applied and a later change gives "Reverb (saved
  // prog) - Program has changed".
  if (SavedProgApplied(AEffect->Bus, FProgramTag)) Caption += " (saved prog)";
  if (ProgramInRange(FProgramTag) && ProgChanged[static_cast<size_t>(FProgramTag)]) Caption += " - " + FProgramChanged;
  setWindowTitle(Caption);
}

bool TVSTEWindow::SaveEnabled() const { return btnSaveProg->isEnabled(); }
bool TVSTEWindow::DeleteEnabled() const { return btnDeleteprog->isEnabled(); }
bool TVSTEWindow::ProgramChanged(int p) const { return ProgramInRange(p) && ProgChanged[static_cast<size_t>(p)]; }

void TVSTEWindow::SaveProgram() {
  const int t = FProgramTag;
  if (AEffect == nullptr || !ProgramInRange(t)) return;
  const auto i = static_cast<size_t>(t);
  // Empty when no reference exists yet, as in the moment after kept data was applied, or when the
  // plug-in gave no data; there is nothing to save then.
  if (ProgData[i].empty()) return;
  // The data is read afresh, so edits made since the last tick are saved as well.
  std::vector<uint8_t> Snapshot = ProgramSnapshot(*AEffect);
  std::string Name;
  // A name that cannot be read stays empty, which SaveKeptProgram writes as "!NEW"; the data is
  // saved all the same.
  try {
    Name = AEffect->GetProgramName();
  } catch (...) {
  }
  SaveKeptProgram(ConfigPath, EffectName, t, Name, Snapshot);
  // What was saved becomes the reference, and with the mark cleared below the next tick starts
  // comparing again from this state.
  ProgData[i] = std::move(Snapshot);
  ProgDataTaken[i] = true;
  ProgChanged[i] = false;
  btnSaveProg->setEnabled(false);
  btnDeleteprog->setEnabled(true);
  UpdateCaption();
}

void TVSTEWindow::DeleteSavedProgram() {
  if (AEffect == nullptr || FProgramTag < 0) return;
  // Only the section in the configuration file goes. The plug-in keeps its present parameters,
  // which is what the message tells the user.
  DeleteKeptProgram(ConfigPath, EffectName, FProgramTag);
  QMessageBox::information(this, "Zorimvel", FRestoredLater);
  btnDeleteprog->setEnabled(false);
}

// Switches the plug-in off and on again, with a pause and an idle call after each step to let it
// follow. Parameters and the chosen program are not touched from here.
void TVSTEWindow::ResetPlugin() {
  if (AEffect == nullptr) return;
  try {
    AEffect->MainsChanged(false);
    QThread::msleep(100);
    IdleEditor();
    QApplication::processEvents();
    if (AEffect == nullptr) return;  // the slot went while the messages ran
    AEffect->MainsChanged(true);
    QThread::msleep(100);
    IdleEditor();
  } catch (...) {
  }
}

// --- Window events ---------------------------------------------------------------------

void TVSTEWindow::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    // The window is hidden, not destroyed: the plug-in stays attached with its reference data and
    // change marks, and OpenEffectEditor brings the same window back.
    hide();
    return;
  }
  QWidget::keyPressEvent(Event);
}

void TVSTEWindow::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (AEffect == nullptr) return;
  Timer1->start();
  // Opens the editor if it is not open at this point. HasEditor is false when CreateEditor had to
  // fall back to the generic rows, so a refused editor is not tried again.
  if (!FEditorOpen && AEffect->HasEditor) {
    try {
      AEffect->EditOpen(reinterpret_cast<void*>(static_cast<uintptr_t>(Panel4->winId())));
      FEditorOpen = true;
    } catch (...) {
    }
  }
  if (FEditorOpen) FIdleTimer->start();
}

// Only the timers stop; the plug-in's editor stays open. A change made while the window is hidden
// is found by the first tick after it is shown, because the reference data is kept.
void TVSTEWindow::hideEvent(QHideEvent* Event) {
  Timer1->stop();
  FIdleTimer->stop();
  QWidget::hideEvent(Event);
}
