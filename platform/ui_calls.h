#pragma once
#include <functional>
#include <utility>

#include "common/app_state.h"

namespace morvane::platform {

// Why a received frame ended: the long sync line, or the sixtieth line end.
enum class FrameEndCause { sync, count };

// The window calls the signal path makes. The program fills them in with
// the real windows; a test or a tool records them. An empty one does nothing.
struct UiCalls {
  // Invalidate the whole view without erasing, then paint it at once.
  std::function<void(WindowHandle view)> repaint_view;
  std::function<void(WindowHandle window, const char* text)> set_caption;
  // Told of every frame end just before it happens, for tools that log them.
  std::function<void(FrameEndCause cause)> frame_ended;
};

UiCalls& Ui();

inline void RepaintView(WindowHandle view) {
  if (Ui().repaint_view) Ui().repaint_view(view);
}
inline void SetCaption(WindowHandle window, const char* text) {
  if (Ui().set_caption) Ui().set_caption(window, text);
}
inline void NotifyFrameEnd(FrameEndCause cause) {
  if (Ui().frame_ended) Ui().frame_ended(cause);
}

// Puts a frame-end observer in place for a scope, then restores the one
// before it however the scope ends.
class ScopedFrameEndObserver {
 public:
  explicit ScopedFrameEndObserver(std::function<void(FrameEndCause)> observer)
      : saved_(std::move(Ui().frame_ended)) {
    Ui().frame_ended = std::move(observer);
  }
  ~ScopedFrameEndObserver() { Ui().frame_ended = std::move(saved_); }
  ScopedFrameEndObserver(const ScopedFrameEndObserver&) = delete;
  ScopedFrameEndObserver& operator=(const ScopedFrameEndObserver&) = delete;

 private:
  std::function<void(FrameEndCause)> saved_;
};

}  // namespace morvane::platform
