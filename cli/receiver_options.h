#pragma once
#include <string>
#include <vector>

#include "cli/frame_outputs.h"
#include "cli/options.h"
#include "common/receiver_settings.h"
#include "rx/receiver.h"

namespace morvane::cli {

// The options every receiving command takes, for its CommandDef.
// Outputs: -o/--output PICTURE, --frames-dir DIR, --log FILE.
std::vector<OptionDef> FrameOutputOptionDefs();
// Tuning: --settings FILE, --contrast N, --brightness N, --sync-threshold X;
// the receiver: --receiver exact|enhanced, --average N.
std::vector<OptionDef> ReceiverSettingsOptionDefs();
// The help paragraph that explains both.
extern const char* const kReceiverOptionsHelp;
// Just the receiver, for a program that takes no other receiving option:
// --receiver exact|enhanced, --average N, and their paragraph (the end of
// kReceiverOptionsHelp).
std::vector<OptionDef> ReceiverChoiceOptionDefs();
extern const char* const kReceiverChoiceHelp;

// The output names given; refuses (UsageError) any that would replace
// `input` (empty or "-" for none) or each other.
FrameOutputNames FrameOutputNamesFrom(const ParsedOptions& parsed, const std::string& input);

// settings.txt of the working folder when present, or --settings FILE
// (which must exist and be readable), then the single-value overrides.
// Throws UsageError or platform::FileError.
void ApplyReceiverSettingsOptions(const ParsedOptions& parsed, ReceiverSettings& settings);

// The receiver --receiver names (exact when not given) with --average;
// throws UsageError for another name, a count out of 1..32, or --average
// with the exact receiver.
struct ReceiverChoice {
  ReceiverKind kind = ReceiverKind::exact;
  int32_t average_frames = 1;
};
ReceiverChoice ReceiverChoiceFromOptions(const ParsedOptions& parsed);
// That receiver, made.
Receiver ReceiverFromOptions(const ParsedOptions& parsed);

}  // namespace morvane::cli
