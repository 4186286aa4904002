/*
 * A vertical 0 to 100 level bar that skips restyling when the colour is unchanged and clamps
 * positions to its range.
 */
#include "app/meter_bar.h"

#include <algorithm>

namespace morvane {

MeterBar::MeterBar(QWidget* parent) : QProgressBar(parent) {
  setOrientation(Qt::Vertical);
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

void MeterBar::SetBarColor(uint32_t colour) {
  if (colour == colour_) return;
  colour_ = colour;
  ++colour_changes_;
  // Red sits in the lowest byte: 0x0000FF gives "#ff0000", 0xFF0000 gives "#0000ff".
  const QColor rgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  setStyleSheet(QStringLiteral("QProgressBar::chunk { background: %1; }").arg(rgb.name()));
}

void MeterBar::SetPos(int32_t position) {
  // The bar keeps to its range, as the platform's does.
  setValue(std::clamp<int32_t>(position, minimum(), maximum()));
}

}  // namespace morvane
