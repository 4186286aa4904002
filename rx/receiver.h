#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/app_state.h"
#include "rx/enhanced_receiver.h"
#include "rx/receiver_chain.h"

namespace morvane {

// Which receiver turns the captured bytes into the picture.
enum class ReceiverKind { exact, enhanced };

// "exact" or "enhanced"; nothing for any other name.
std::optional<ReceiverKind> ReceiverKindNamed(const std::string& name);
const char* ReceiverKindName(ReceiverKind kind);

// One of the two receivers, chosen when it is made (by MakeReceiver). Both
// take the same bytes and offer the same settings, hooks, picture and
// peaks.
struct Receiver {
  ReceiverKind kind = ReceiverKind::exact;
  std::unique_ptr<ReceiverChain> exact;
  std::unique_ptr<EnhancedReceiverChain> enhanced;

  ReceiverSettings& settings() { return exact ? exact->settings : enhanced->settings; }
  ReceiverHooks& hooks() { return exact ? exact->hooks : enhanced->hooks; }
  const RxImage& rx_image() const { return exact ? exact->rx_image : enhanced->rx_image; }
  const PeakTracker& peak_tracker() const {
    return exact ? exact->peak_tracker : enhanced->peak_tracker;
  }
  int64_t samples_seen() const { return exact ? exact->samples_seen : enhanced->samples_seen; }
};

// average_frames (1..kMaxAverageFrames) is for the enhanced receiver; the
// exact one takes only 1.
Receiver MakeReceiver(ReceiverKind kind, int32_t average_frames = 1);

// The silence after the input's end that lets the receiver decide its last
// line: one line for the exact receiver; the enhanced one decides a line
// only once it has seen past the next porch, and on whole runs, so five.
int32_t TailSamples(ReceiverKind kind);

// Each of n captured bytes, less 128, through the chosen receiver.
void ReceiveSamples(Receiver& rx, AppState& app, const uint8_t* bytes, size_t n);

}  // namespace morvane
