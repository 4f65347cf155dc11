// Zorimvel's own look: Fusion's shapes with an amethyst palette (light lavender surfaces,
// deep violet selection and accents, near-black text for contrast in every language),
// rounded group frames and thicker level meters.
#pragma once

#include <QProxyStyle>

class TZorimvelStyle final : public QProxyStyle {
public:
  TZorimvelStyle();
  void polish(QPalette& Palette) override;
  using QProxyStyle::polish;
  int pixelMetric(PixelMetric Metric, const QStyleOption* Option = nullptr,
                  const QWidget* Widget = nullptr) const override;
};

// The style sheet that completes the style (group titles, tool buttons, meters).
QString ZorimvelStyleSheet();
