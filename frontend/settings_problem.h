#pragma once
#include <string>

#include "rx/settings_file.h"

namespace morvane {

// What loading settings.txt met, in the words both programs use after the
// file's name ("line 2: the brightness is missing or not ..."); empty when
// it was read whole.
std::string SettingsProblem(const SettingsReport& report);

// Whether the problem is worth a warning: anything but a whole file or no
// file at all.
bool SettingsWarrantWarning(const SettingsReport& report);

}  // namespace morvane
