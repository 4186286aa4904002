#pragma once
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/video/capture_driver.h"
#include "platform/video_capture.h"

namespace morvane::platform {

// The capture window: a child of the main window that shows the newest
// previewed frame scaled to fit (black before the first) and, at each
// preview tick, hands the connected driver's new frame to the frame
// callback, on the user-interface thread.
class CapturePane : public QWidget {
 public:
  // `drivers` 0, 1, ... in the order listed, owned by the caller and
  // outliving the pane.
  CapturePane(QWidget* parent, std::vector<CaptureDriver*> drivers);
  ~CapturePane() override;

  CaptureDriver* driver(int index) const;
  CaptureDriver* connected() const { return connected_; }

  void SetFrameCallback(FrameCallback callback) { callback_ = std::move(callback); }
  bool DriverConnect(int index);
  CaptureDriverCaps DriverGetCaps() const;
  CaptureStatus GetStatus() const;
  bool DlgVideoFormat();
  void DlgVideoSource();
  void SetPreview(bool on);
  void SetPreviewRate(int period_ms);
  int preview_period_ms() const { return timer_.interval(); }
  // Drawn on each previewed frame before it is shown (the text on the sent
  // picture, where it goes); empty: nothing.
  void SetOverlay(std::function<void(QImage&)> overlay) { overlay_ = std::move(overlay); }
  // The picture shown, top row first.
  const QImage& shown() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Tick();

  std::vector<CaptureDriver*> drivers_;
  CaptureDriver* connected_ = nullptr;
  QTimer timer_;
  QElapsedTimer since_delivered_;
  bool preview_ = false;
  FrameCallback callback_;
  QImage shown_;
  std::function<void(QImage&)> overlay_;
};

}  // namespace morvane::platform
