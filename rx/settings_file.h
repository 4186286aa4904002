#pragma once
#include <string>
#include <string_view>

#include "common/receiver_settings.h"

namespace morvane {

inline constexpr const char* kSettingsFileName = "settings.txt";

// What LoadSettings met, for a caller that tells the user; the loading
// itself acts the same whatever it says.
struct SettingsReport {
  enum class Problem {
    none,                // all three fields read
    missing,             // no such file
    cannot_open,         // `error` says why
    not_regular,         // a folder, FIFO or device: not read at all
    bad_field,           // field `fields_read` + 1 does not match
    infinite_threshold,  // all three read, the threshold beyond the float range
  };
  Problem problem = Problem::none;
  int fields_read = 0;  // 0 to 3, stored in order
  int error = 0;        // errno, for cannot_open
};

// Read the three values; a missing file or a bad field leaves what is not
// read as it was. Only a regular file is read: a FIFO or device is not even
// opened, so nothing blocks.
SettingsReport LoadSettings(ReceiverSettings& settings,
                            const std::string& path = kSettingsFileName);

// The same reading over the bytes of a settings file already in memory.
void ParseSettings(ReceiverSettings& settings, std::string_view bytes);

// Write the three values, replacing the file whole (through a symbolic link
// to the file it leads to); a file that cannot be written, or is not a
// regular file, is left as it was.
void SaveSettings(const ReceiverSettings& settings, const std::string& path = kSettingsFileName);

}  // namespace morvane
