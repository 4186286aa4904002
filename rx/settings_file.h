#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "common/receiver_settings.h"

namespace morvane {

// settings.txt: contrast, brightness and sync threshold as text. Only the
// reading and the writing of the text are here; the file itself is the
// platform's (platform/files/settings_store.h).

inline constexpr const char* kSettingsFileName = "settings.txt";

// What loading the file met, for a caller that tells the user; the loading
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
  int line = 0;         // for bad_field: the line (from 1) where it stopped
};

// The three fields from the bytes `next_byte` gives one by one (EOF at the
// end), as "%d %d %f" reads them in the C locale: each is stored as soon
// as it is read, and the first that does not match ends the reading, so
// what is not read stays as it was. Gives the number of fields read.
int ReadSettingsFields(ReceiverSettings& settings, const std::function<int()>& next_byte);

// The same reading over the bytes of a settings file already in memory.
void ParseSettings(ReceiverSettings& settings, std::string_view bytes);

// The report of a file that was read: bad_field below three fields, and
// infinite_threshold for a threshold beyond the float range.
SettingsReport ReportOfFields(int fields_read, const ReceiverSettings& settings);

// "%d\n%d\n%f" in the C locale, whatever the process locale is: the whole
// file as it is written.
std::string FormatSettings(const ReceiverSettings& settings);

}  // namespace morvane
