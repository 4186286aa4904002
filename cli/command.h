#pragma once
#include <string>
#include <vector>

namespace morvane::cli {

// A subcommand gets the arguments after its name and returns the exit code.
// It may throw UsageError (exit 2), CommandError, or platform::FileError
// (exit 2 for an input, 1 for an output); main() prints the message.
using CommandFunction = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  CommandFunction run;
  const char* summary;
};

}  // namespace morvane::cli
