#include "cli/paths.h"

#include <filesystem>
#include <system_error>

#include "cli/cli_error.h"

namespace morvane::cli {

bool SameFile(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-" || a.empty() || b.empty()) return false;
  std::error_code ec;
  if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec)) {
    bool same = std::filesystem::equivalent(a, b, ec);
    if (!ec) return same;
  }
  auto ca = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  auto cb = std::filesystem::weakly_canonical(b, ec);
  if (ec) return false;
  return ca == cb;
}

void RefuseOverwritingInput(const std::string& input, const std::string& output,
                            const std::string& option) {
  if (SameFile(input, output))
    throw UsageError(option + " " + output + " is the input file " + input +
                     "; refusing to overwrite it");
}

}  // namespace morvane::cli
