#pragma once
#include <cstdint>
#include <functional>

namespace morvane {

// Why a received frame ended: the long sync line, or the sixtieth line end.
enum class FrameEndCause { sync, count };

// What a receiver reports as it goes; each chain has its own, so two
// receivers in one process never hear each other, and an empty hook does
// nothing. The receivers paint and write nothing themselves: whoever runs
// one decides from here when to repaint or write a picture.
struct ReceiverHooks {
  // Every frame end, with the number (from 0) of the input sample it
  // falls in. Called synchronously while the receiver ends the frame, so
  // the picture is the one the frame leaves (the enhanced receiver decides
  // up to about 50 ms of input late, and calls it then).
  std::function<void(FrameEndCause cause, int64_t sample)> frame_ended;
  // Every line end, once the line is in the picture: the picture line it
  // went to (0..59; a line past the sixtieth is not stored) and the
  // sample it ended in.
  std::function<void(int32_t line, int64_t sample)> line_ended;
};

}  // namespace morvane
