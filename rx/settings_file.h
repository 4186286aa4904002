#pragma once
#include <string>
#include <string_view>

#include "common/receiver_settings.h"

namespace morvane {

inline constexpr const char* kSettingsFileName = "settings.txt";

// Read the three values; a missing file or a bad field leaves what is not
// read as it was. Never reports.
void LoadSettings(ReceiverSettings& settings, const std::string& path = kSettingsFileName);

// The same reading over the bytes of a settings file already in memory.
void ParseSettings(ReceiverSettings& settings, std::string_view bytes);

// Write the three values; a file that cannot be written is left as it was.
void SaveSettings(const ReceiverSettings& settings, const std::string& path = kSettingsFileName);

}  // namespace morvane
