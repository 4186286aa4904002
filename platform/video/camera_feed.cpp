/*
 * Passes frames from the delivering thread to the taker through one slot guarded by a mutex. A
 * newer frame overwrites an untaken one, and TakeFrame converts into a buffer it reuses, so a
 * result lasts only until the next call.
 */
#include "platform/video/camera_feed.h"

#include <utility>

#include "platform/video/frame_conversion.h"

namespace morvane::platform {

CameraFeed::CameraFeed() {
  // Direct: runs on the delivering thread and only swaps a shared handle.
  QObject::connect(
      &sink_, &QVideoSink::videoFrameChanged, &sink_,
      [this](const QVideoFrame& frame) {
        std::lock_guard lock(mutex_);
        newest_ = frame;
      },
      Qt::DirectConnection);
}

const CaptureFrame* CameraFeed::TakeFrame() {
  QVideoFrame frame;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the slot, so no frame is handed out twice, and conversion then runs with
    // the lock released.
    std::swap(frame, newest_);
  }
  if (!frame.isValid()) return nullptr;
  const QSize size = size_.isEmpty() ? frame.size() : size_;
  if (!ConvertVideoFrame(frame, size.width(), size.height(), frame_.bytes)) return nullptr;
  frame_.width = size.width();
  frame_.height = size.height();
  return &frame_;
}

void CameraFeed::Drop() {
  std::lock_guard lock(mutex_);
  newest_ = QVideoFrame();
}

}  // namespace morvane::platform
