// A popup menu whose items stand in columns that the caller breaks explicitly, as a long
// preset list needs (32 presets a column). QMenu only wraps into columns when it runs out
// of screen height and offers no break of its own, so this widget lays its entries out
// itself and draws each of them with the style's own menu item primitives, which keeps it
// looking like the application's other menus.
//
// Items are QActions owned by the menu: checkable ones toggle when chosen, radio items
// are drawn as such and are checked or unchecked by the caller. A submenu is another
// TColumnMenu that opens beside its entry. Mouse: hover highlights and opens submenus, a
// release on an item chooses it. Keyboard: Up/Down within a column, Left/Right across
// columns (Right opens a submenu, Left or Escape closes one), Return/Enter/Space choose.
//
// Thread: user interface only.
#pragma once

#include <QAction>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

class QScreen;
class QStyleOptionMenuItem;

class TColumnMenu : public QWidget {
  Q_OBJECT

public:
  enum class TCheck { None, Toggle, Radio };

  explicit TColumnMenu(QWidget* Parent = nullptr);
  ~TColumnMenu() override;

  QAction* AddItem(const QString& Text, TCheck Check = TCheck::None);
  void AddSeparator();
  // The entries added after this start a new column. A break with nothing after it makes
  // no empty column.
  void AddColumnBreak();
  // A submenu entry captioned Title; the submenu belongs to this menu.
  TColumnMenu* AddSubmenu(const QString& Title);
  // Removes every entry. Safe while one of this menu's items is being chosen: the
  // removed actions and submenus are deleted once control is back in the event loop.
  void Clear();
  bool IsEmpty() const { return FEntries.empty(); }

  // The caption this menu has as a submenu (empty for a top-level menu).
  QString Title() const { return FTitle; }
  void SetTitle(const QString& Title);
  // The entry action of the submenu captioned Title, or nullptr.
  TColumnMenu* Submenu(const QString& Title) const;
  QList<TColumnMenu*> Submenus() const;
  // Every item and submenu entry, in order, without separators; a submenu entry is
  // represented by its entry action (QAction::text() is its title).
  QList<QAction*> Entries() const;
  // The same, split into the columns as laid out.
  QList<QList<QAction*>> Columns() const;
  // The submenu behind a submenu entry action, else nullptr.
  TColumnMenu* SubmenuOf(const QAction* Entry) const;

  // Shows the menu with its top-left corner at GlobalPos, moved so that it fits on the
  // screen (a column too tall for the screen goes on in another column); returns at once. PopupBelow places it under a widget, as a button menu.
  void Popup(const QPoint& GlobalPos);
  void PopupBelow(QWidget* Anchor);
  // The highlighted item (mouse or keyboard), or nullptr.
  QAction* ActiveAction() const;
  // The submenu currently open beside this menu, or nullptr.
  TColumnMenu* OpenSubmenu() const { return FOpenSub; }

  QSize sizeHint() const override;

signals:
  // An item of this menu (not of a submenu) was chosen, after the menus closed and the
  // action was triggered.
  void Triggered(QAction* Action);

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  enum class TKind { Item, Separator, Break, Sub };
  struct TEntry {
    TKind Kind;
    TCheck Check = TCheck::None;
    QAction* Action = nullptr;    // item, or the entry of a submenu
    TColumnMenu* Sub = nullptr;
    QRect Rect;                   // in widget coordinates, set by Relayout
    int Column = 0;
  };

  void Relayout() const;
  void LimitToScreen(const QScreen* Screen);
  void InitStyleOption(QStyleOptionMenuItem& Option, const TEntry& Entry, bool Active) const;
  int EntryAt(const QPoint& Pos) const;
  bool Selectable(int Index) const;
  void SetActive(int Index);
  void OpenSubmenuAt(int Index, bool SelectFirst);
  void CloseSubmenu();
  void Choose(int Index);
  void CloseChain();
  void MoveVertically(int Step);
  void MoveToColumn(int Step);
  // Mouse events that a submenu hands on while the pointer is over its parent.
  bool ForwardMove(const QPoint& GlobalPos);
  bool ForwardRelease(const QPoint& GlobalPos);
  // Opens the highlighted entry's submenu, or closes the open one for a plain item.
  void ApplyHover();
  // The pointer reached the open submenu Sub: it stays open.
  void SubmenuEntered(const TColumnMenu* Sub);

  std::vector<TEntry> FEntries;
  QString FTitle;
  QPointer<TColumnMenu> FParentMenu;
  QPointer<TColumnMenu> FOpenSub;
  int FActive = -1;
  mutable bool FLayoutValid = false;
  mutable QSize FSize;
  mutable int FColumnCount = 0;
  // The tallest a column may be on the screen the menu opens on; a longer column goes on
  // in the next one. Set when the menu pops up.
  int FMaxColumnHeight = QWIDGETSIZE_MAX;
  // While a submenu is open, the pointer crossing other entries on its way into it
  // changes nothing until it rests on one of them.
  QTimer FHoverTimer;
};
