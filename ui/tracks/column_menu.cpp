/*
 * Lays out, paints and operates a popup menu from one entry list, in which items, separators,
 * column breaks and submenus stand in the order they were added. Changes to the list only mark the
 * layout stale, and Relayout rebuilds it when a size, a hit test or a painting next needs it.
 * Mouse and keyboard both move one highlighted index, and Choose acts on it. Open submenus form a
 * chain through FParentMenu and FOpenSub: mouse events outside a submenu are handed up that chain,
 * while hiding a menu closes the submenus below it.
 */
#include "ui/tracks/column_menu.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>
#include <cstdlib>

TColumnMenu::TColumnMenu(QWidget* Parent) : QWidget(Parent, Qt::Popup) {
  // Without tracking, move events would arrive only while a button is held, and hovering would
  // highlight nothing.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu);
  FHoverTimer.setSingleShot(true);
  FHoverTimer.setInterval(250);
  connect(&FHoverTimer, &QTimer::timeout, this, &TColumnMenu::ApplyHover);
}

TColumnMenu::~TColumnMenu() = default;

QAction* TColumnMenu::AddItem(const QString& Text, TCheck Check) {
  auto* Action = new QAction(Text, this);
  Action->setCheckable(Check != TCheck::None);
  // QAction reports changes of text, enabled and checked state alike through this signal. A new
  // text can alter the column width, so the layout is rebuilt as well as repainted.
  connect(Action, &QAction::changed, this, [this] {
    FLayoutValid = false;
    update();
  });
  FEntries.push_back({TKind::Item, Check, Action, nullptr, {}, 0});
  FLayoutValid = false;
  return Action;
}

void TColumnMenu::AddSeparator() {
  FEntries.push_back({TKind::Separator, TCheck::None, nullptr, nullptr, {}, 0});
  FLayoutValid = false;
}

void TColumnMenu::AddColumnBreak() {
  FEntries.push_back({TKind::Break, TCheck::None, nullptr, nullptr, {}, 0});
  FLayoutValid = false;
}

TColumnMenu* TColumnMenu::AddSubmenu(const QString& Title) {
  // As a child widget the submenu is destroyed with this menu. FParentMenu is set separately,
  // because it is the link that mouse forwarding and closing follow.
  auto* Sub = new TColumnMenu(this);
  Sub->FTitle = Title;
  Sub->FParentMenu = this;
  auto* Entry = new QAction(Title, this);
  connect(Entry, &QAction::changed, this, [this] {
    FLayoutValid = false;
    update();
  });
  FEntries.push_back({TKind::Sub, TCheck::None, Entry, Sub, {}, 0});
  FLayoutValid = false;
  return Sub;
}

void TColumnMenu::SetTitle(const QString& Title) {
  FTitle = Title;
  if (FParentMenu) {
    // Changing the entry's text fires its changed signal, which makes the parent lay itself out
    // again.
    for (TEntry& E : FParentMenu->FEntries)
      if (E.Sub == this) E.Action->setText(Title);
  }
}

void TColumnMenu::Clear() {
  CloseSubmenu();
  // A handler of one of these actions may be what clears the menu, so they go once the
  // handler has returned.
  for (TEntry& E : FEntries) {
    if (E.Action) E.Action->deleteLater();
    if (E.Sub) {
      E.Sub->hide();
      E.Sub->deleteLater();
    }
  }
  FEntries.clear();
  // FActive is an index into FEntries, so it must not outlive the entries.
  FActive = -1;
  FLayoutValid = false;
  if (isVisible()) {
    Relayout();
    resize(FSize);
    update();
  }
}

TColumnMenu* TColumnMenu::Submenu(const QString& Title) const {
  // With equal titles the first entry added wins.
  for (const TEntry& E : FEntries)
    if (E.Sub && E.Sub->FTitle == Title) return E.Sub;
  return nullptr;
}

QList<TColumnMenu*> TColumnMenu::Submenus() const {
  QList<TColumnMenu*> Result;
  for (const TEntry& E : FEntries)
    if (E.Sub) Result.append(E.Sub);
  return Result;
}

QList<QAction*> TColumnMenu::Entries() const {
  QList<QAction*> Result;
  for (const TEntry& E : FEntries)
    if (E.Action) Result.append(E.Action);
  return Result;
}

QList<QList<QAction*>> TColumnMenu::Columns() const {
  // Relayout assigns each entry's Column and the count that sizes Result, so it has to run before
  // either is read.
  Relayout();
  QList<QList<QAction*>> Result(FColumnCount);
  for (const TEntry& E : FEntries)
    if (E.Action) Result[E.Column].append(E.Action);
  return Result;
}

TColumnMenu* TColumnMenu::SubmenuOf(const QAction* Entry) const {
  for (const TEntry& E : FEntries)
    if (E.Sub && E.Action == Entry) return E.Sub;
  return nullptr;
}

QAction* TColumnMenu::ActiveAction() const {
  return FActive >= 0 ? FEntries[static_cast<size_t>(FActive)].Action : nullptr;
}

QSize TColumnMenu::sizeHint() const {
  Relayout();
  return FSize;
}

void TColumnMenu::InitStyleOption(QStyleOptionMenuItem& Option, const TEntry& Entry,
                                  bool Active) const {
  Option.initFrom(this);
  Option.state = QStyle::State_None;
  // A submenu entry is drawn disabled while its submenu is empty, matching what Selectable
  // refuses. Separators have no action and count as enabled.
  const bool Enabled = !Entry.Action || (Entry.Action->isEnabled() && !(Entry.Sub && Entry.Sub->IsEmpty()));
  if (Enabled) Option.state |= QStyle::State_Enabled;
  if (Active && Enabled) Option.state |= QStyle::State_Selected;
  Option.font = font();
  Option.fontMetrics = fontMetrics();
  Option.menuRect = rect();
  Option.maxIconWidth = 0;
  Option.reservedShortcutWidth = 0;
  // This looks at the whole menu, so that one checkable item makes the style reserve the check
  // mark's space in every row and the texts stay aligned.
  Option.menuHasCheckableItems =
      std::any_of(FEntries.begin(), FEntries.end(),
                  [](const TEntry& E) { return E.Check != TCheck::None; });
  switch (Entry.Check) {
    case TCheck::None: Option.checkType = QStyleOptionMenuItem::NotCheckable; break;
    case TCheck::Toggle: Option.checkType = QStyleOptionMenuItem::NonExclusive; break;
    case TCheck::Radio: Option.checkType = QStyleOptionMenuItem::Exclusive; break;
  }
  Option.checked = Entry.Action && Entry.Action->isChecked();
  switch (Entry.Kind) {
    case TKind::Separator: Option.menuItemType = QStyleOptionMenuItem::Separator; break;
    case TKind::Sub: Option.menuItemType = QStyleOptionMenuItem::SubMenu; break;
    default: Option.menuItemType = QStyleOptionMenuItem::Normal; break;
  }
  // These menus have no mnemonics, and preset names such as "Rock & Roll" must show
  // their ampersand.
  if (Entry.Action) Option.text = QString(Entry.Action->text()).replace(u'&', QStringLiteral("&&"));
  Option.rect = Entry.Rect;
}

// Works in two passes: the first assigns each entry a column and a vertical offset within it, the
// second adds the horizontal positions once all column widths are known. It is const because const
// queries call it, and it writes only cached layout. An empty menu still gets one column of the
// minimum width.
void TColumnMenu::Relayout() const {
  if (FLayoutValid) return;
  const QStyle* S = style();
  const int Frame = S->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
  const int HMargin = S->pixelMetric(QStyle::PM_MenuHMargin, nullptr, this);
  const int VMargin = S->pixelMetric(QStyle::PM_MenuVMargin, nullptr, this);
  const QFontMetrics Fm(font());
  struct TColumn {
    int Width = 0;
    int Height = 0;
    std::vector<size_t> Members;
  };
  std::vector<TColumn> Cols(1);
  auto& Entries = const_cast<std::vector<TEntry>&>(FEntries);
  for (size_t i = 0; i < Entries.size(); ++i) {
    TEntry& E = Entries[i];
    // A break at the start or straight after another finds the column empty and is ignored.
    if (E.Kind == TKind::Break) {
      if (!Cols.back().Members.empty()) Cols.emplace_back();
      continue;
    }
    QStyleOptionMenuItem Option;
    InitStyleOption(Option, E, false);
    const bool Sep = E.Kind == TKind::Separator;
    // The "&&" of the drawn text counts once.
    const QSize Contents(Sep ? 0 : Fm.horizontalAdvance(E.Action->text()),
                         Sep ? 0 : Fm.height());
    const QSize Size = S->sizeFromContents(QStyle::CT_MenuItem, &Option, Contents, this);
    // A full column continues in a new one. With a limit of 998 pixels and rows of 24, 41 rows
    // take 984 and the 42nd would reach 1008, so it moves on. The test for members lets an entry
    // taller than the limit stand alone instead of leaving an empty column before it.
    if (!Cols.back().Members.empty() &&
        Cols.back().Height + Size.height() > FMaxColumnHeight - 2 * (VMargin + Frame))
      Cols.emplace_back();
    TColumn& C = Cols.back();
    E.Column = static_cast<int>(Cols.size()) - 1;
    E.Rect = QRect(0, C.Height, 0, Size.height());
    C.Height += Size.height();
    C.Width = std::max(C.Width, Size.width());
    C.Members.push_back(i);
  }
  // A break at the end has opened a column that received nothing.
  if (Cols.size() > 1 && Cols.back().Members.empty()) Cols.pop_back();
  // Columns are set apart by a thin bar with a little room on both sides.
  const int Gap = std::max(5, Fm.horizontalAdvance(u' '));
  int X = Frame + HMargin;
  int MaxHeight = 0;
  for (const TColumn& C : Cols) {
    const int Width = std::max(C.Width, Fm.horizontalAdvance(u'M') * 3);
    for (size_t i : C.Members) {
      TEntry& E = Entries[i];
      // Every entry takes the full column width, so the highlight and the hit area reach across
      // the column even for short texts.
      E.Rect = QRect(X, Frame + VMargin + E.Rect.y(), Width, E.Rect.height());
    }
    X += Width + Gap;
    MaxHeight = std::max(MaxHeight, C.Height);
  }
  // The loop adds a gap after the last column too, which is taken back here.
  X -= Gap;
  FColumnCount = static_cast<int>(Cols.size());
  FSize = QSize(X + HMargin + Frame, MaxHeight + 2 * (VMargin + Frame));
  FLayoutValid = true;
}

void TColumnMenu::paintEvent(QPaintEvent*) {
  Relayout();
  QPainter P(this);
  QStyleOption Panel;
  Panel.initFrom(this);
  Panel.rect = rect();
  style()->drawPrimitive(QStyle::PE_PanelMenu, &Panel, &P, this);
  QStyleOptionFrame FrameOption;
  FrameOption.initFrom(this);
  FrameOption.rect = rect();
  FrameOption.lineWidth = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
  FrameOption.midLineWidth = 0;
  style()->drawPrimitive(QStyle::PE_FrameMenu, &FrameOption, &P, this);

  int LastColumn = 0;
  int LastRight = 0;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TEntry& E = FEntries[i];
    if (E.Kind == TKind::Break) continue;
    // Entries are stored column by column, so a changed column number marks the first entry of the
    // next column, and LastRight still holds the right edge of the previous one. With edges at 100
    // and 107 the bar is drawn at 103.
    if (E.Column != LastColumn) {
      // The bar between two columns, half-way across the gap.
      const int BarX = (LastRight + E.Rect.left()) / 2;
      P.setPen(palette().color(QPalette::Mid));
      P.drawLine(BarX, E.Rect.top(), BarX, height() - E.Rect.top() - 1);
      LastColumn = E.Column;
    }
    LastRight = E.Rect.right();
    QStyleOptionMenuItem Option;
    InitStyleOption(Option, E, static_cast<int>(i) == FActive);
    style()->drawControl(QStyle::CE_MenuItem, &Option, &P, this);
  }
}

// Returns a separator's index as well, so callers depend on SetActive or Choose to refuse it.
// Margins and the gaps between columns give -1.
int TColumnMenu::EntryAt(const QPoint& Pos) const {
  Relayout();
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TEntry& E = FEntries[i];
    if (E.Kind != TKind::Break && E.Rect.contains(Pos)) return static_cast<int>(i);
  }
  return -1;
}

bool TColumnMenu::Selectable(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FEntries.size())) return false;
  const TEntry& E = FEntries[static_cast<size_t>(Index)];
  // An empty submenu is shown greyed, as there is nothing to open.
  return (E.Kind == TKind::Item || (E.Kind == TKind::Sub && !E.Sub->IsEmpty())) && E.Action->isEnabled();
}

void TColumnMenu::SetActive(int Index) {
  // An index that cannot be selected clears the highlight instead of leaving the old one.
  if (!Selectable(Index)) Index = -1;
  if (Index == FActive) return;
  FActive = Index;
  update();
}

void TColumnMenu::Popup(const QPoint& GlobalPos) {
  QScreen* Screen = QGuiApplication::screenAt(GlobalPos);
  if (!Screen) Screen = QGuiApplication::primaryScreen();
  // The height limit must be set before Relayout, since a different screen height changes where
  // columns wrap.
  LimitToScreen(Screen);
  Relayout();
  resize(FSize);
  QPoint Pos = GlobalPos;
  if (Screen) {
    const QRect Avail = Screen->availableGeometry();
    // QRect's right() is the last pixel inside, hence the + 1: on a screen 1920 wide starting at
    // 0, a menu 300 wide asked for at 1800 moves to 1620. The outer max keeps the left edge
    // visible when the menu is wider than the screen.
    Pos.setX(std::max(Avail.left(), std::min(Pos.x(), Avail.right() + 1 - FSize.width())));
    Pos.setY(std::max(Avail.top(), std::min(Pos.y(), Avail.bottom() + 1 - FSize.height())));
  }
  FActive = -1;
  move(Pos);
  show();
  raise();
  activateWindow();
}

void TColumnMenu::LimitToScreen(const QScreen* Screen) {
  const int MaxHeight = Screen ? Screen->availableGeometry().height() : QWIDGETSIZE_MAX;
  if (MaxHeight != FMaxColumnHeight) {
    FMaxColumnHeight = MaxHeight;
    FLayoutValid = false;
  }
}

void TColumnMenu::PopupBelow(QWidget* Anchor) {
  QPoint Pos = Anchor->mapToGlobal(QPoint(0, Anchor->height()));
  QScreen* Screen = Anchor->screen();
  LimitToScreen(Screen);
  Relayout();
  // Above the anchor when the space below is too small and there is more above.
  if (Screen) {
    const QRect Avail = Screen->availableGeometry();
    const int Top = Anchor->mapToGlobal(QPoint(0, 0)).y();
    // For example, with a screen ending at pixel 1079, an anchor from 1000 to 1030 and a menu 200
    // high, the menu would end at 1230 while only 49 pixels remain below and 1000 lie above, so it
    // opens at 800.
    if (Pos.y() + FSize.height() > Avail.bottom() + 1 && Top - Avail.top() > Avail.bottom() - Pos.y())
      Pos.setY(std::max(Avail.top(), Top - FSize.height()));
  }
  Popup(Pos);
}

void TColumnMenu::OpenSubmenuAt(int Index, bool SelectFirst) {
  const TEntry& E = FEntries[static_cast<size_t>(Index)];
  if (!E.Sub) return;
  // An open submenu is not popped up again, which would reset its highlight. The keyboard only
  // steps into it.
  if (FOpenSub == E.Sub && E.Sub->isVisible()) {
    if (SelectFirst) E.Sub->MoveVertically(1);
    return;
  }
  CloseSubmenu();
  if (E.Sub->IsEmpty()) return;
  TColumnMenu* Sub = E.Sub;
  // The submenu's width is needed below to decide the side, before Popup does its own layout.
  Sub->Relayout();
  // Raising the submenu by its frame and margin puts its first row level with the entry that opens
  // it.
  const int Inset = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this) +
                    style()->pixelMetric(QStyle::PM_MenuVMargin, nullptr, this);
  QPoint Pos = mapToGlobal(QPoint(E.Rect.right() + 1, E.Rect.top() - Inset));
  QScreen* Screen = screen();
  // When the submenu would pass the screen's right edge, it opens to the left of the entry
  // instead.
  if (Screen && Pos.x() + Sub->FSize.width() > Screen->availableGeometry().right() + 1)
    Pos.setX(mapToGlobal(E.Rect.topLeft()).x() - Sub->FSize.width());
  FOpenSub = Sub;
  Sub->Popup(Pos);
  // Popup clears the highlight, so this has to follow it. Stepping down from no highlight lands on
  // the first selectable entry.
  if (SelectFirst) Sub->MoveVertically(1);
}

void TColumnMenu::CloseSubmenu() {
  if (FOpenSub) {
    // The link is cleared before hiding, because hide() runs the submenu's hideEvent, which looks
    // at the same field.
    TColumnMenu* Sub = FOpenSub;
    FOpenSub = nullptr;
    Sub->hide();
  }
}

// Climbs to the topmost visible menu and hides it. Each hideEvent then closes the submenu below,
// so the whole chain goes.
void TColumnMenu::CloseChain() {
  TColumnMenu* Root = this;
  while (Root->FParentMenu && Root->FParentMenu->isVisible()) Root = Root->FParentMenu;
  Root->hide();
  hide();
}

void TColumnMenu::Choose(int Index) {
  if (!Selectable(Index)) return;
  const TEntry& E = FEntries[static_cast<size_t>(Index)];
  if (E.Sub) {
    OpenSubmenuAt(Index, true);
    return;
  }
  // A handler may call Clear, which would leave E referring to a removed entry, or may destroy the
  // menu itself. The pointers are therefore copied first, and QPointer turns null if its object is
  // deleted, in which case no signal is sent.
  QPointer<QAction> Action = E.Action;
  QPointer<TColumnMenu> Self = this;
  CloseChain();
  Action->trigger();
  if (Self && Action) emit Triggered(Action);
}

void TColumnMenu::MoveVertically(int Step) {
  Relayout();
  // Without a highlight, movement starts in the first column.
  const int Column = FActive >= 0 ? FEntries[static_cast<size_t>(FActive)].Column : 0;
  std::vector<int> InColumn;
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Kind != TKind::Break && FEntries[i].Column == Column && Selectable(static_cast<int>(i)))
      InColumn.push_back(static_cast<int>(i));
  if (InColumn.empty()) return;
  auto At = std::find(InColumn.begin(), InColumn.end(), FActive);
  int Pos;
  if (At == InColumn.end()) {
    // If nothing in the column is highlighted, Down enters at the top and Up at the bottom.
    Pos = Step > 0 ? 0 : static_cast<int>(InColumn.size()) - 1;
  } else {
    const int N = static_cast<int>(InColumn.size());
    // C++ keeps the sign of a negative remainder, so N is added before the second modulo: with 5
    // entries, Up from position 0 gives (-1 + 5) % 5 = 4, the last one.
    Pos = ((static_cast<int>(At - InColumn.begin()) + Step) % N + N) % N;
  }
  SetActive(InColumn[static_cast<size_t>(Pos)]);
}

void TColumnMenu::MoveToColumn(int Step) {
  Relayout();
  if (FActive < 0) {
    MoveVertically(1);
    return;
  }
  const TEntry& Current = FEntries[static_cast<size_t>(FActive)];
  const int Target = Current.Column + Step;
  const int Y = Current.Rect.center().y();
  int Best = -1;
  int BestDistance = 0;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TEntry& E = FEntries[i];
    if (E.Kind == TKind::Break || E.Column != Target || !Selectable(static_cast<int>(i))) continue;
    // The entry nearest in height is taken, and the earlier one on a tie. From a centre at 40,
    // targets at 12, 36 and 60 are 28, 4 and 20 away, so the one at 36 is chosen.
    const int Distance = std::abs(E.Rect.center().y() - Y);
    if (Best < 0 || Distance < BestDistance) {
      Best = static_cast<int>(i);
      BestDistance = Distance;
    }
  }
  if (Best >= 0) {
    SetActive(Best);
  } else if (Step < 0 && FParentMenu) {
    hide();  // back to the entry that opened this submenu
  }
}

void TColumnMenu::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Down: MoveVertically(1); break;
    case Qt::Key_Up: MoveVertically(-1); break;
    case Qt::Key_Right:
      if (FActive >= 0 && FEntries[static_cast<size_t>(FActive)].Sub)
        OpenSubmenuAt(FActive, true);
      else
        MoveToColumn(1);
      break;
    case Qt::Key_Left: MoveToColumn(-1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (FActive >= 0) Choose(FActive);
      break;
    case Qt::Key_Escape: hide(); break;
    // Other keys return here so that the base class decides about the event instead of it being
    // accepted below.
    default: QWidget::keyPressEvent(Event); return;
  }
  Event->accept();
}

// The first visible menu under the pointer, starting here and going up through the parents,
// handles the move. The result is false if none contains it.
bool TColumnMenu::ForwardMove(const QPoint& GlobalPos) {
  if (isVisible() && geometry().contains(GlobalPos)) {
    const int Index = EntryAt(mapFromGlobal(GlobalPos));
    // Back on the entry of the open submenu, a pending switch to another entry is cancelled.
    if (Index >= 0 && FOpenSub && FEntries[static_cast<size_t>(Index)].Sub == FOpenSub) {
      FHoverTimer.stop();
      SetActive(Index);
      return true;
    }
    if (Index < 0) return true;  // a separator or the margin changes nothing
    SetActive(Index);
    // Each further move restarts the timer, so an open submenu is replaced only after the pointer
    // has been still for 250 ms. With none open there is nothing to protect and the entry acts at
    // once.
    if (FOpenSub)
      FHoverTimer.start();
    else
      ApplyHover();
    return true;
  }
  return FParentMenu && FParentMenu->ForwardMove(GlobalPos);
}

void TColumnMenu::ApplyHover() {
  // The highlight may have been cleared while the timer ran, and then the open submenu stays.
  if (FActive < 0) return;
  if (FEntries[static_cast<size_t>(FActive)].Sub)
    OpenSubmenuAt(FActive, false);
  else
    CloseSubmenu();
}

void TColumnMenu::SubmenuEntered(const TColumnMenu* Sub) {
  FHoverTimer.stop();
  // Crossing other entries on the way moved the highlight, so it is put back on the entry this
  // submenu belongs to.
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Sub == Sub) SetActive(static_cast<int>(i));
}

bool TColumnMenu::ForwardRelease(const QPoint& GlobalPos) {
  if (isVisible() && geometry().contains(GlobalPos)) {
    const int Index = EntryAt(mapFromGlobal(GlobalPos));
    // A release on a submenu entry is swallowed, as hovering already opens it.
    if (Index >= 0 && !FEntries[static_cast<size_t>(Index)].Sub) Choose(Index);
    return true;
  }
  return FParentMenu && FParentMenu->ForwardRelease(GlobalPos);
}

void TColumnMenu::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint Pos = Event->position().toPoint();
  if (rect().contains(Pos)) {
    // This must come first, since it stops a hover timer in the parent that would otherwise close
    // the submenu just reached.
    if (FParentMenu) FParentMenu->SubmenuEntered(this);
    ForwardMove(Event->globalPosition().toPoint());
  } else if (FParentMenu) {
    FParentMenu->ForwardMove(Event->globalPosition().toPoint());
  }
}

void TColumnMenu::mousePressEvent(QMouseEvent* Event) {
  const QPoint Global = Event->globalPosition().toPoint();
  // Presses inside do nothing, because the choice is made on release. That also allows press, drag
  // and release in one movement.
  if (rect().contains(Event->position().toPoint())) return;
  // A press on a parent menu closes only this submenu; anywhere else closes them all.
  for (TColumnMenu* M = FParentMenu; M; M = M->FParentMenu) {
    if (M->isVisible() && M->geometry().contains(Global)) {
      M->CloseSubmenu();
      return;
    }
  }
  CloseChain();
}

void TColumnMenu::mouseReleaseEvent(QMouseEvent* Event) {
  const QPoint Pos = Event->position().toPoint();
  if (rect().contains(Pos)) {
    const int Index = EntryAt(Pos);
    if (Index >= 0) Choose(Index);
  } else if (FParentMenu) {
    FParentMenu->ForwardRelease(Event->globalPosition().toPoint());
  }
  // A release elsewhere (the button that opened the menu) leaves the menu open.
}

void TColumnMenu::leaveEvent(QEvent*) {
  // While a submenu is open, the entry it belongs to stays highlighted as the pointer moves over
  // to it.
  if (!FOpenSub) SetActive(-1);
}

// Every way of closing the menu ends here, so the timer, the submenu and the highlight are reset
// in this one place.
void TColumnMenu::hideEvent(QHideEvent*) {
  FHoverTimer.stop();
  CloseSubmenu();
  FActive = -1;
  // The comparison keeps a late hide from clearing the link to a different submenu that the parent
  // has opened since.
  if (FParentMenu && FParentMenu->FOpenSub == this) FParentMenu->FOpenSub = nullptr;
}

void TColumnMenu::changeEvent(QEvent* Event) {
  // Both the font and the style's metrics go into the cached sizes.
  if (Event->type() == QEvent::FontChange || Event->type() == QEvent::StyleChange) {
    FLayoutValid = false;
    update();
  }
  QWidget::changeEvent(Event);
}
