#pragma once
#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "platform/video/camera_feed.h"
#include "platform/video/capture_driver.h"

namespace morvane::platform {

// What the format dialog shows of one camera format.
struct CameraFormatInfo {
  int width = 0;
  int height = 0;
  QVideoFrameFormat::PixelFormat pixel_format = QVideoFrameFormat::Format_Invalid;
  float min_fps = 0;
  float max_fps = 0;
};

std::vector<CameraFormatInfo> FormatInfos(const QList<QCameraFormat>& formats);
// "640 × 480, YUYV, 30 fps".
QString FormatText(const CameraFormatInfo& format);
// The format a camera starts with: the smallest at or above 160 x 120 (of
// those, one that needs no decoding, then the fastest), else the largest;
// -1 when there is none.
int DefaultCameraFormat(const std::vector<CameraFormatInfo>& formats);

// A camera through Qt Multimedia. By default its frames are delivered
// scaled to 160 x 120; a format chosen in the format dialog is delivered at
// its own size. Unplugged while connected, it stops delivering; plugged in
// again, it is opened again.
class CameraDriver : public CaptureDriver {
 public:
  explicit CameraDriver(QCameraDevice device);
  ~CameraDriver() override;

  // Opens the camera afresh, found again by its identifier: false when it
  // is not there (unplugged) or cannot be opened.
  bool Connect() override;
  void Disconnect() override;
  CaptureDriverCaps Caps() const override;
  QSize ImageSize() const override;
  const CaptureFrame* TakeFrame() override;
  bool FormatDialog(QWidget* parent) override;
  void SourceDialog(QWidget* parent) override;

 private:
  void ApplyFormat();
  void CamerasChanged();

  QCameraDevice device_;
  QList<QCameraFormat> formats_;
  std::optional<QCameraFormat> chosen_;  // none: the default, scaled
  CameraFeed feed_;
  QMediaCaptureSession session_;
  std::unique_ptr<QCamera> camera_;  // while connected
  bool wanted_ = false;              // connected, and not disconnected since
  QMediaDevices devices_;
};

}  // namespace morvane::platform
