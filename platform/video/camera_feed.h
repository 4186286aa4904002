#pragma once
#include <QSize>
#include <QVideoFrame>
#include <QVideoSink>
#include <mutex>

#include "platform/video/capture_driver.h"

namespace morvane::platform {

// The camera's frames as they reach the video sink, from whatever thread
// the camera delivers them on. Only the newest is kept; it is converted
// when the preview takes it, and the frames in between are dropped
// unconverted.
class CameraFeed {
 public:
  CameraFeed();
  CameraFeed(const CameraFeed&) = delete;
  CameraFeed& operator=(const CameraFeed&) = delete;

  QVideoSink* sink() { return &sink_; }
  // An empty size takes each frame at its own size.
  void SetSize(QSize size) { size_ = size; }
  // The newest frame since the last call, converted; nullptr when no new
  // one came or it could not be read.
  const CaptureFrame* TakeFrame();
  // Forgets a frame not taken yet.
  void Drop();

 private:
  QVideoSink sink_;
  std::mutex mutex_;
  QVideoFrame newest_;  // under mutex_
  QSize size_;
  CaptureFrame frame_;
};

}  // namespace morvane::platform
