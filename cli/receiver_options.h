#pragma once
#include <functional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "common/receiver_settings.h"
#include "platform/ui_calls.h"

namespace morvane::cli {

// --settings FILE, --contrast, --brightness, --sync-threshold.
std::vector<OptionSpec> ReceiverSettingsOptions();
inline constexpr const char* kReceiverSettingsHelp =
    "Settings: contrast, brightness and sync threshold come from settings.txt in\n"
    "the working folder when it is there (or from --settings FILE); the options\n"
    "--contrast, --brightness and --sync-threshold override them.\n";

// The settings file, then the options over it. Throws UsageError or
// platform::FileError.
void LoadReceiverSettings(const ParsedOptions& parsed, ReceiverSettings& settings);

// Puts an observer on the receiver's frame ends and restores the one
// before however the run ends.
struct FrameEndObserver {
  explicit FrameEndObserver(std::function<void(platform::FrameEndCause)> observer)
      : saved(std::move(platform::Ui().frame_ended)) {
    platform::Ui().frame_ended = std::move(observer);
  }
  ~FrameEndObserver() { platform::Ui().frame_ended = std::move(saved); }
  FrameEndObserver(const FrameEndObserver&) = delete;
  FrameEndObserver& operator=(const FrameEndObserver&) = delete;
  std::function<void(platform::FrameEndCause)> saved;
};

}  // namespace morvane::cli
