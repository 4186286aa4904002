#pragma once

namespace morvane {

// The program's version, "major.minor.patch".
extern const char* const kVersion;

}  // namespace morvane
