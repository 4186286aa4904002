#pragma once
#include <QProgressBar>

#include "platform/level_meter.h"

namespace morvane {

// The level meter: a vertical bar, range 0..100, no text. Its colour is set
// anew only when it changes.
class MeterBar : public QProgressBar, public platform::LevelMeter {
 public:
  explicit MeterBar(QWidget* parent);
  void SetBarColor(uint32_t colour) override;
  void SetPos(int32_t position) override;
  int colour_changes() const { return colour_changes_; }

 private:
  uint32_t colour_ = 0xFFFFFFFF;  // none set yet: the style's own
  int colour_changes_ = 0;
};

}  // namespace morvane
