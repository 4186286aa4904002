/*
 * Holds one of two receiver chains in a variant and routes samples and tuning queries to it.
 * MakeReceiver settles which one; ReceiveSamples and Tuning then ask the variant itself, so no
 * separately stored kind can disagree with the chain.
 */
#include "rx/receiver.h"

#include <algorithm>
#include <type_traits>

namespace morvane {

std::optional<ReceiverKind> ReceiverKindNamed(const std::string& name) {
  if (name == "exact") return ReceiverKind::exact;
  if (name == "enhanced") return ReceiverKind::enhanced;
  return std::nullopt;
}

const char* ReceiverKindName(ReceiverKind kind) {
  return kind == ReceiverKind::exact ? "exact" : "enhanced";
}

ReceiverTuning Receiver::Tuning() const {
  ReceiverTuning t;
  const EnhancedReceiverChain* chain = std::get_if<EnhancedReceiverChain>(&this->chain);
  if (!chain) return t;
  const EnhancedSync& sync = chain->sync;
  t.measured = true;
  t.locked = sync.locked;
  t.offset_hz = OffsetFigure(sync.tuning);
  t.clock_ppm = ClockFigure(sync.tuning);
  if (sync.locked) t.correction_hz = sync.afc.afc_hz;
  // An averager count of 0 is reported as 1, the field's own default.
  t.frames_in_average = std::max(sync.averager.frames_in_average(), 1);
  return t;
}

int32_t TailSamples(ReceiverKind kind) {
  return kind == ReceiverKind::exact ? kLineSamples : 5 * kLineSamples;
}

Receiver MakeReceiver(ReceiverKind kind, int32_t average_frames) {
  Receiver rx;
  if (kind == ReceiverKind::enhanced) {
    EnhancedReceiverChain& chain = rx.chain.emplace<EnhancedReceiverChain>();
    // A count out of range is pulled in, not refused: 0 becomes 1. The exact kind ignores the
    // argument.
    chain.average_frames = std::clamp(average_frames, 1, kMaxAverageFrames);
  }
  return rx;
}

void ReceiveSamples(Receiver& rx, const uint8_t* bytes, size_t n) {
  std::visit(
      [&](auto& chain) {
        // Decided at compile time, so any further chain type would take the else branch.
        if constexpr (std::is_same_v<std::decay_t<decltype(chain)>, ReceiverChain>) {
          DemodulateSamples(chain, bytes, n);
        } else {
          EnhancedReceiveSamples(chain, bytes, n);
        }
      },
      rx.chain);
}

}  // namespace morvane
