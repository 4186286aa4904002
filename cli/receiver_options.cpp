#include "cli/receiver_options.h"

#include <unistd.h>

#include <cstdio>
#include <limits>

#include "cli/cli_error.h"
#include "cli/paths.h"
#include "platform/files/file_error.h"
#include "rx/settings_file.h"

namespace morvane::cli {

const char* const kReceiverOptionsHelp =
    "Settings: contrast, brightness and sync threshold come from settings.txt in\n"
    "the working folder when it is there (or from --settings FILE); the options\n"
    "--contrast, --brightness and --sync-threshold override them.\n"
    "Frame ends are numbered from 1 as they happen. --frames-dir gets\n"
    "frame-NNNN.png, named after the frame end, whenever the picture differs\n"
    "from the last one written there; the folder is created when missing and\n"
    "refused when it holds frame-*.png files already. Each --log line is\n"
    "  {\"frame\": N, \"sample\": S, \"cause\": \"sync\"|\"count\", \"file\": NAME|null}\n"
    "with S the input sample (from 0) in which the frame ended; cause sync is\n"
    "the long sync line, count the sixtieth line end.\n"
    "Existing -o and --log files are replaced, whole, at the end of the run.\n"
    "Receivers: exact (the default) is the original receiver, sample for sample;\n"
    "enhanced is for noisy and mistuned radio channels: it filters to the\n"
    "signal's band, follows a mistuning of up to 200 Hz and a clock error of\n"
    "1000 ppm, and finds sync by the frame's whole structure (it ignores\n"
    "--sync-threshold). With --average N it averages the last N frames of a\n"
    "still picture; a frame unlike the average starts it afresh.\n";

std::vector<OptionDef> FrameOutputOptionDefs() {
  return {
      {"--output", "-o", "PICTURE", "the picture at the last frame end (.png .ppm .pgm .bmp .jpg)"},
      {"--frames-dir", "", "DIR", "one picture per frame end that brings a new picture"},
      {"--log", "", "FILE", "one JSON line per frame end; - for standard output"},
  };
}

std::vector<OptionDef> ReceiverSettingsOptionDefs() {
  return {
      {"--settings", "", "FILE", "read the receiver settings from FILE"},
      {"--contrast", "", "N", "gain of the discriminator value (whole number)"},
      {"--brightness", "", "N", "offset after the gain (whole number)"},
      {"--sync-threshold", "", "X", "level at or below which the signal counts as sync"},
      {"--receiver", "", "NAME", "exact (default) or enhanced"},
      {"--average", "", "N", "enhanced receiver: average the last N frames (1..32, default 1)"},
  };
}

FrameOutputNames FrameOutputNamesFrom(const ParsedOptions& parsed, const std::string& input) {
  FrameOutputNames names;
  names.picture = parsed.Value("--output").value_or("");
  names.frames_dir = parsed.Value("--frames-dir").value_or("");
  names.log = parsed.Value("--log").value_or("");
  RefuseOverwritingInput(input, names.picture, "-o");
  RefuseOverwritingInput(input, names.log, "--log");
  if (SameFile(names.picture, names.log))
    throw UsageError("-o and --log name the same file " + names.log);
  if (input == "-" && names.log == "-")
    throw UsageError("--log - and input - cannot both use the standard streams");
  return names;
}

void ApplyReceiverSettingsOptions(const ParsedOptions& parsed, ReceiverSettings& settings) {
  if (auto file = parsed.Value("--settings")) {
    if (access(file->c_str(), F_OK) != 0) throw platform::UnusableFile(*file, "no such file");
    std::FILE* probe = std::fopen(file->c_str(), "r");
    if (!probe) throw platform::UnusableFile(*file, "cannot be read");
    std::fclose(probe);
    LoadSettings(settings, *file);
  } else if (access(kSettingsFileName, F_OK) == 0) {
    LoadSettings(settings, kSettingsFileName);
  }
  constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  if (auto v = IntegerOption(parsed, "--contrast", kIntMin, kIntMax))
    settings.contrast = static_cast<int32_t>(*v);
  if (auto v = IntegerOption(parsed, "--brightness", kIntMin, kIntMax))
    settings.brightness = static_cast<int32_t>(*v);
  if (auto v = NumberOption(parsed, "--sync-threshold", -kFloatMax, kFloatMax))
    settings.sync_threshold = static_cast<float>(*v);
}

Receiver ReceiverFromOptions(const ParsedOptions& parsed) {
  ReceiverKind kind = ReceiverKind::exact;
  if (auto name = parsed.Value("--receiver")) {
    const auto named = ReceiverKindNamed(*name);
    if (!named) throw UsageError("--receiver must be exact or enhanced, not '" + *name + "'");
    kind = *named;
  }
  const auto average = IntegerOption(parsed, "--average", 1, kMaxAverageFrames);
  if (average && kind != ReceiverKind::enhanced)
    throw UsageError("--average needs --receiver enhanced");
  return MakeReceiver(kind, static_cast<int32_t>(average.value_or(1)));
}

}  // namespace morvane::cli
