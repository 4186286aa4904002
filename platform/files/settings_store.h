#pragma once
#include <cstdint>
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

// A settings file kept between runs, looked at before anything opens it.
struct SettingsFileCheck {
  // The file itself, its symbolic links followed: what is read and
  // written, in its own folder (a dotfiles folder, say).
  std::string path;
  // Empty when the file may be read and replaced (or is not there yet);
  // else the name, the file a link led to, and why it is left alone: not
  // a regular file, larger than `max_bytes`, or unreadable.
  std::string refused;
};
SettingsFileCheck CheckSettingsFile(const std::string& name, uint64_t max_bytes);

}  // namespace morvane::platform
