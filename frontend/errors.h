#pragma once
#include <stdexcept>
#include <string>

namespace morvane::frontend {

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // an output could not be written, a device failed
inline constexpr int kExitUsage = 2;    // bad command line or bad input file

// A command line the tool cannot act on; main() prints it and exits with 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Any other failure that ends a command with a given exit code.
class CommandError : public std::runtime_error {
 public:
  CommandError(int exit_code, const std::string& message)
      : std::runtime_error(message), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

}  // namespace morvane::frontend
