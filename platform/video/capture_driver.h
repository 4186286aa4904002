#pragma once
#include <QSize>
#include <cstdint>
#include <vector>

#include "platform/video_capture.h"

class QWidget;

namespace morvane::platform {

// A frame in the layout the frame grabber takes: 3 bytes a pixel (blue,
// green, red), rows of width * 3 bytes with no gap, the bottom row first.
struct CaptureFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
};

// One source the capture window can be connected to.
class CaptureDriver {
 public:
  virtual ~CaptureDriver() = default;
  // True when frames can come.
  virtual bool Connect() = 0;
  virtual void Disconnect() = 0;
  virtual CaptureDriverCaps Caps() const = 0;
  // The size of the frames it delivers.
  virtual QSize ImageSize() const = 0;
  // At a preview tick, on the user-interface thread: the frame to deliver,
  // or nullptr when there is no new one. Valid until the next call.
  virtual const CaptureFrame* TakeFrame() = 0;
  // Modal; true when the user confirmed a format.
  virtual bool FormatDialog(QWidget* /*parent*/) { return false; }
  virtual void SourceDialog(QWidget* /*parent*/) {}
};

}  // namespace morvane::platform
