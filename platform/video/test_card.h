#pragma once
#include <QDateTime>
#include <QImage>
#include <QString>
#include <functional>

#include "platform/video/capture_driver.h"
#include "platform/video/frame_conversion.h"

namespace morvane::platform {

// The band of the clock at the bottom of the test card, from this row down.
inline constexpr int kTestCardClockTop = 96;

// The test card, 160 x 120: a row of eight gray steps at the top, fine
// vertical lines at the left and horizontal ones at the right (2 pixels
// each, the finest the sent 80 x 60 picture keeps), a white circle around
// the call sign in the middle, and the time of day `utc` to the second
// along the bottom.
QImage DrawTestCard(const QString& callsign, const QDateTime& utc);

// A generated frame at every preview tick, redrawn when the second changes.
class TestCardDriver : public CaptureDriver {
 public:
  using Clock = std::function<QDateTime()>;  // the time in UTC
  explicit TestCardDriver(QString callsign, Clock clock = {});

  bool Connect() override;
  void Disconnect() override { connected_ = false; }
  CaptureDriverCaps Caps() const override { return {}; }
  QSize ImageSize() const override { return {kGrabberWidth, kGrabberHeight}; }
  const CaptureFrame* TakeFrame() override;
  // The next frame drawn with this call sign.
  void set_callsign(QString callsign);

 private:
  QString callsign_;
  Clock clock_;
  bool connected_ = false;
  bool drawn_ = false;
  qint64 drawn_second_ = 0;
  CaptureFrame frame_;
};

}  // namespace morvane::platform
