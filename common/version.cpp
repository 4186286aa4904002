#include "common/version.h"

namespace morvane {

// MORVANE_VERSION is defined for this file alone: a new version number
// rebuilds this file and nothing else.
const char* const kVersion = MORVANE_VERSION;

}  // namespace morvane
