#pragma once
#include "frontend/options.h"
#include "cli/frontend_names.h"

namespace morvane::cli {

// A subcommand: its options, and what runs once they are parsed. main()
// parses the arguments and answers --help; the command returns the exit
// code and may throw UsageError (exit 2), CommandError, or
// platform::FileError (exit 2 for an input, 1 for an output), whose
// message main() prints.
struct Command {
  const char* name;
  const CommandDef& (*definition)();
  int (*run)(const ParsedOptions& parsed);
  const char* summary;
};

}  // namespace morvane::cli
