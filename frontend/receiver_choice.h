#pragma once
#include <cstdint>
#include <vector>

#include "frontend/options.h"
#include "rx/receiver.h"

namespace morvane::frontend {

// The receivers' paragraph, for every help text that offers the choice.
#define MORVANE_RECEIVER_CHOICE_HELP \
    "Receivers: exact (the default) is the original receiver, sample for sample;\n" \
    "enhanced is for noisy and mistuned radio channels: it filters to the\n" \
    "signal's band, follows a mistuning of up to 200 Hz and a clock error of\n" \
    "1000 ppm, and finds sync by the frame's whole structure (the sync threshold\n" \
    "only places its frame syncs where the exact receiver would have them).\n" \
    "With --average N it averages the last N frames of a still picture; a\n" \
    "frame unlike the average starts it afresh.\n"

// The receiver: --receiver exact|enhanced, --average N, and their paragraph.
std::vector<OptionDef> ReceiverChoiceOptionDefs();
extern const char* const kReceiverChoiceHelp;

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

}  // namespace morvane::frontend
