#pragma once
#include <string>

#include "common/receiver_settings.h"
#include "rx/settings_file.h"

namespace morvane::platform {

// Read the three values; a missing file or a bad field leaves what is not
// read as it was. Only a regular file is read: a FIFO or device is not even
// opened, so nothing blocks.
SettingsReport LoadSettings(ReceiverSettings& settings,
                            const std::string& path = kSettingsFileName);

// Write the three values, replacing the file whole (through a symbolic link
// to the file it leads to); a file that cannot be written, or is not a
// regular file, is left as it was. Empty when written, else the file and
// the reason.
std::string SaveSettings(const ReceiverSettings& settings,
                         const std::string& path = kSettingsFileName);

}  // namespace morvane::platform
