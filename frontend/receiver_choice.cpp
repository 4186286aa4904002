/*
 * Turns the --receiver and --average options into a receiver. The options are first read and
 * checked into a ReceiverChoice, and a Receiver is made from it only if no check threw.
 */
#include "frontend/receiver_choice.h"

#include "frontend/errors.h"

namespace morvane::frontend {

const char* const kReceiverChoiceHelp = MORVANE_RECEIVER_CHOICE_HELP;

std::vector<OptionDef> ReceiverChoiceOptionDefs() {
  return {
      {"--receiver", "", "NAME", "exact (default) or enhanced"},
      {"--average", "", "N", "enhanced receiver: average the last N frames (1..32, default 1)"},
  };
}

ReceiverChoice ReceiverChoiceFromOptions(const ParsedOptions& parsed) {
  ReceiverKind kind = ReceiverKind::exact;
  if (auto name = parsed.Value("--receiver")) {
    const auto named = ReceiverKindNamed(*name);
    if (!named) throw UsageError("--receiver must be exact or enhanced, not '" + *name + "'");
    kind = *named;
  }
  const auto average = IntegerOption(parsed, "--average", 1, kMaxAverageFrames);
  // Looks at whether --average was given, not at its value: --average 1 with the exact receiver is
  // refused too, though 1 is also the default.
  if (average && kind != ReceiverKind::enhanced)
    throw UsageError("--average needs --receiver enhanced");
  return {kind, static_cast<int32_t>(average.value_or(1))};
}

Receiver ReceiverFromOptions(const ParsedOptions& parsed) {
  const ReceiverChoice choice = ReceiverChoiceFromOptions(parsed);
  return MakeReceiver(choice.kind, choice.average_frames);
}

}  // namespace morvane::frontend
