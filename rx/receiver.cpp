#include "rx/receiver.h"

#include <algorithm>

#include "tx/frame_modulator.h"

namespace morvane {

std::optional<ReceiverKind> ReceiverKindNamed(const std::string& name) {
  if (name == "exact") return ReceiverKind::exact;
  if (name == "enhanced") return ReceiverKind::enhanced;
  return std::nullopt;
}

const char* ReceiverKindName(ReceiverKind kind) {
  return kind == ReceiverKind::exact ? "exact" : "enhanced";
}

int32_t TailSamples(ReceiverKind kind) {
  return kind == ReceiverKind::exact ? kLineSamples : 5 * kLineSamples;
}

Receiver MakeReceiver(ReceiverKind kind, int32_t average_frames) {
  Receiver rx;
  rx.kind = kind;
  if (kind == ReceiverKind::exact) {
    rx.exact = std::make_unique<ReceiverChain>();
  } else {
    rx.enhanced = std::make_unique<EnhancedReceiverChain>();
    rx.enhanced->average_frames = std::clamp(average_frames, 1, kMaxAverageFrames);
  }
  return rx;
}

void ReceiveSamples(Receiver& rx, AppState& app, const uint8_t* bytes, size_t n) {
  if (rx.exact) {
    DemodulateSamples(*rx.exact, app, bytes, n);
  } else {
    EnhancedReceiveSamples(*rx.enhanced, app, bytes, n);
  }
}

}  // namespace morvane
