#pragma once
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>

namespace morvane::testing {

// Russian writes a decimal comma, as a desktop that takes its locale from
// the environment would. Switches the C locale of the whole process to it,
// built privately in `scratch` from the system's locale sources when it is
// not installed, and the C++ global locale to one with a decimal comma.
// False when no such locale can be had. Undo with UseClassicLocale().
inline bool UseCommaLocale(const std::filesystem::path& scratch) {
  const char* name = "ru_RU.UTF-8";
  if (std::setlocale(LC_ALL, name) == nullptr) {
    const std::string command =
        "localedef -i ru_RU -f UTF-8 '" + (scratch / name).string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    ::setenv("LOCPATH", scratch.c_str(), 1);
    const bool ok = std::setlocale(LC_ALL, name) != nullptr;
    ::unsetenv("LOCPATH");
    if (!ok) return false;
  }
  // Not std::locale(name): glibc's newlocale leaks under LOCPATH.
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  std::locale::global(std::locale(std::locale::classic(), new Comma));
  return std::string(std::localeconv()->decimal_point) == ",";
}

inline void UseClassicLocale() { std::locale::global(std::locale::classic()); }

}  // namespace morvane::testing
