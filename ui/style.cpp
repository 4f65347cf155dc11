/*
 * Builds the application's look on top of Qt's Fusion style, which draws whatever is not
 * overridden here. The palette supplies the colours, the pixel metrics enlarge two sizes, and the
 * style sheet adds borders, spacing and gradients that a palette cannot express. The sheet repeats
 * its colours as literals, so a palette change does not reach it.
 */
#include "ui/style.h"

#include <QPalette>
#include <QStyleFactory>

TZorimvelStyle::TZorimvelStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

void TZorimvelStyle::polish(QPalette& Palette) {
  const QColor Surface(0xf3, 0xee, 0xfa);
  const QColor Base(0xff, 0xfd, 0xff);
  const QColor Text(0x1d, 0x14, 0x2b);
  const QColor Accent(0x6a, 0x3d, 0x9a);
  const QColor Button(0xe6, 0xdc, 0xf3);
  // This replaces the incoming palette entirely. Qt derives the roles not set below, such as Mid,
  // from these two colours.
  Palette = QPalette(Button, Surface);
  Palette.setColor(QPalette::Window, Surface);
  Palette.setColor(QPalette::WindowText, Text);
  Palette.setColor(QPalette::Base, Base);
  Palette.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf2, 0xfc));
  Palette.setColor(QPalette::Text, Text);
  Palette.setColor(QPalette::Button, Button);
  Palette.setColor(QPalette::ButtonText, Text);
  Palette.setColor(QPalette::Highlight, Accent);
  Palette.setColor(QPalette::HighlightedText, Qt::white);
  Palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xfb, 0xe6));
  Palette.setColor(QPalette::ToolTipText, Text);
  Palette.setColor(QPalette::Link, Accent);
  Palette.setColor(QPalette::PlaceholderText, QColor(0x7a, 0x6c, 0x8c));
  const QColor Disabled(0x8c, 0x82, 0x99);
  // Setting a role without a group covers the disabled group too, so these greyed texts must come
  // after the general text colours.
  for (auto Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    Palette.setColor(QPalette::Disabled, Role, Disabled);
}

int TZorimvelStyle::pixelMetric(PixelMetric Metric, const QStyleOption* Option, const QWidget* Widget) const {
  switch (Metric) {
    case PM_ToolBarIconSize: return 28;
    case PM_SliderThickness: return 22;
    default: return QProxyStyle::pixelMetric(Metric, Option, Widget);
  }
}

QString ZorimvelStyleSheet() {
  // The title sits in the group box's top margin, which is why that margin is more than one line
  // high. The meter gradient runs from y 1 at the bottom to y 0 at the top: green, yellow at three
  // quarters, red.
  return QStringLiteral(
      "QGroupBox { border: 1px solid #b9a3d6; border-radius: 6px; margin-top: 1.2em; padding-top: 0.3em; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: #4b2a73; font-weight: bold; }"
      "QToolBar { background: #e2d5f2; border-bottom: 1px solid #b9a3d6; spacing: 4px; }"
      "QToolButton { padding: 3px 8px; border-radius: 5px; }"
      "QToolButton:hover { background: #d3c0ec; }"
      "QProgressBar { border: 1px solid #9d84bf; border-radius: 3px; background: #fffdff; text-align: center; }"
      "QProgressBar::chunk { background: qlineargradient(x1:0, y1:1, x2:0, y2:0, stop:0 #4e9a52, stop:0.75 "
      "#d9b321, stop:1 #c8442f); }"
      "QStatusBar { background: #e2d5f2; }"
      "QTabWidget::pane { border: 1px solid #b9a3d6; border-radius: 4px; }");
}
