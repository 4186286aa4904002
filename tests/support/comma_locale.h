#pragma once
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <stdexcept>
#include <string>

namespace morvane::testing {

// Russian writes a decimal comma, as a desktop that takes its locale from
// the environment would. Switches the C and the C++ locale of the whole
// process to it, built privately in `scratch` from the system's locale
// sources when it is not installed. False when no such locale can be had.
// Undo with UseClassicLocale().
inline bool UseCommaLocale(const std::filesystem::path& scratch) {
  const char* name = "ru_RU.UTF-8";
  bool built = false;
  if (std::setlocale(LC_ALL, name) == nullptr) {
    const std::string command =
        "localedef -i ru_RU -f UTF-8 '" + (scratch / name).string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    ::setenv("LOCPATH", scratch.c_str(), 1);
    built = true;
  }
  bool ok = true;
  try {
    std::locale::global(std::locale(name));  // sets the C locale as well
  } catch (const std::runtime_error&) {
    ok = false;
  }
  if (built) ::unsetenv("LOCPATH");
  return ok && std::string(std::localeconv()->decimal_point) == ",";
}

inline void UseClassicLocale() { std::locale::global(std::locale::classic()); }

}  // namespace morvane::testing
