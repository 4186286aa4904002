#include "cli/receiver_options.h"

#include <unistd.h>

#include <cstdio>
#include <limits>

#include "platform/files/file_error.h"
#include "rx/settings_file.h"

namespace morvane::cli {

std::vector<OptionSpec> ReceiverSettingsOptions() {
  return {
      {"--settings", "", "FILE", "read the receiver settings from FILE"},
      {"--contrast", "", "N", "gain of the discriminator value (whole number)"},
      {"--brightness", "", "N", "offset after the gain (whole number)"},
      {"--sync-threshold", "", "X", "level at or below which the signal counts as sync"},
  };
}

void LoadReceiverSettings(const ParsedOptions& parsed, ReceiverSettings& settings) {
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


}  // namespace morvane::cli
