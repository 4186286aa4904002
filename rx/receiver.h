#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "rx/enhanced_receiver.h"
#include "rx/receiver_chain.h"

namespace morvane {

// Which receiver turns the captured bytes into the picture.
enum class ReceiverKind { exact, enhanced };

// "exact" or "enhanced"; nothing for any other name.
std::optional<ReceiverKind> ReceiverKindNamed(const std::string& name);
const char* ReceiverKindName(ReceiverKind kind);

// What a receiver measured of the sender's tuning. Only the enhanced
// receiver measures it; the exact one reports nothing measured.
struct ReceiverTuning {
  bool measured = false;  // the receiver measures tuning at all
  bool locked = false;    // it has the frame's timing now
  // Over the sync lines of the lock, each with its spread (how sure).
  TuningFigure offset_hz;
  TuningFigure clock_ppm;
  // The offset the receiver corrects by now, while locked.
  double correction_hz = 0.0;
  int32_t frames_in_average = 1;  // frames in the picture as it stands
};

// One of the two receivers, chosen once when it is made (by MakeReceiver;
// as it starts, the exact one). Both take the same bytes and offer the
// same settings, hooks, picture and peaks.
struct Receiver {
  std::variant<ReceiverChain, EnhancedReceiverChain> chain;

  ReceiverKind kind() const {
    return std::holds_alternative<ReceiverChain>(chain) ? ReceiverKind::exact
                                                          : ReceiverKind::enhanced;
  }
  // The chain itself, when it is of that kind; null otherwise.
  ReceiverChain* exact() { return std::get_if<ReceiverChain>(&chain); }
  EnhancedReceiverChain* enhanced() { return std::get_if<EnhancedReceiverChain>(&chain); }

  ReceiverSettings& settings() {
    return std::visit([](auto& c) -> ReceiverSettings& { return c.settings; }, chain);
  }
  ReceiverHooks& hooks() {
    return std::visit([](auto& c) -> ReceiverHooks& { return c.hooks; }, chain);
  }
  const RxImage& rx_image() const {
    return std::visit([](const auto& c) -> const RxImage& { return c.rx_image; }, chain);
  }
  const PeakTracker& peak_tracker() const {
    return std::visit([](const auto& c) -> const PeakTracker& { return c.peak_tracker; }, chain);
  }
  ReceiverTuning Tuning() const;
  int64_t samples_seen() const {
    return std::visit([](const auto& c) { return c.samples_seen; }, chain);
  }
};

// average_frames (1..kMaxAverageFrames) is for the enhanced receiver; the
// exact one takes only 1.
Receiver MakeReceiver(ReceiverKind kind, int32_t average_frames = 1);

// The silence after the input's end that lets the receiver decide its last
// line: one line for the exact receiver; the enhanced one decides a line
// only once it has seen past the next porch, and on whole runs, so five.
int32_t TailSamples(ReceiverKind kind);

// Each of n captured bytes, less 128, through the chosen receiver.
void ReceiveSamples(Receiver& rx, const uint8_t* bytes, size_t n);

}  // namespace morvane
