#pragma once
#include <string>
#include <vector>

#include "cli/frame_outputs.h"
#include "frontend/options.h"
#include "common/receiver_settings.h"
#include "frontend/receiver_choice.h"
#include "cli/frontend_names.h"

namespace morvane::cli {

// The options every receiving command takes, for its CommandDef.
// Outputs: -o/--output PICTURE, --frames-dir DIR, --log FILE.
std::vector<OptionDef> FrameOutputOptionDefs();
// Tuning: --settings FILE, --contrast N, --brightness N, --sync-threshold X;
// the receiver: --receiver exact|enhanced, --average N (ReceiverChoiceOptionDefs).
std::vector<OptionDef> ReceiverSettingsOptionDefs();
// The help paragraph that explains both.
extern const char* const kReceiverOptionsHelp;
// The output names given; refuses (UsageError) any that would replace
// `input` (empty or "-" for none) or each other.
FrameOutputNames FrameOutputNamesFrom(const ParsedOptions& parsed, const std::string& input);

// settings.txt of the working folder when present, or --settings FILE
// (which must exist and be readable), then the single-value overrides.
// Throws UsageError or platform::FileError.
void ApplyReceiverSettingsOptions(const ParsedOptions& parsed, ReceiverSettings& settings);

}  // namespace morvane::cli
