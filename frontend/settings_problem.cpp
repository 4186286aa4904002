/*
 * Puts the outcome of loading the settings into a phrase, and separately sorts outcomes into those
 * worth a warning and those not. Both work from the report alone and keep no state.
 */
#include "frontend/settings_problem.h"

#include <cstring>

namespace morvane {

std::string SettingsProblem(const SettingsReport& report) {
  using Problem = SettingsReport::Problem;
  static const char* const kFields[] = {"the contrast", "the brightness", "the sync threshold"};
  static const char* const kTaken[] = {
      "nothing was taken from it", "only the contrast was taken from it",
      "only the contrast and the brightness were taken from it"};
  switch (report.problem) {
    case Problem::none:
      return "";
    case Problem::missing:
      return "no such file";
    case Problem::cannot_open:
      return std::string("cannot be read: ") + std::strerror(report.error);
    case Problem::not_regular:
      return "is not a regular file";
    // fields_read is the number of fields taken before the bad one, so it indexes both tables and
    // must be 0 to 2. With 1, the brightness is named as bad and only the contrast as taken.
    case Problem::bad_field: {
      const int field = report.fields_read;
      return "line " + std::to_string(report.line) + ": " + kFields[field] + " is missing or not " +
             (field < 2 ? "a 32-bit whole number" : "a decimal number") + "; " + kTaken[field];
    }
    case Problem::infinite_threshold:
      return "the sync threshold is beyond the range of a 32-bit float and reads as infinite";
  }
  // Reached only by a value that no case names.
  return "";
}

bool SettingsWarrantWarning(const SettingsReport& report) {
  return report.problem != SettingsReport::Problem::none &&
         report.problem != SettingsReport::Problem::missing;
}

}  // namespace morvane
