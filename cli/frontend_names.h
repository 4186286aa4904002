#pragma once
#include "frontend/errors.h"
#include "frontend/options.h"

// morvane-cli's commands are written in the front end's terms: its option
// tables, exit codes, port names, stop signals and receiver choice.
namespace morvane::cli {
using namespace morvane::frontend;
}  // namespace morvane::cli
