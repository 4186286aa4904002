#pragma once
#include <string>
#include <vector>

namespace morvane::testing {

struct ToolRun {
  int exit_code = -1;  // 128 + signal when killed
  std::string out;
  std::string err;
};

struct ToolOptions {
  std::string cwd;             // empty: the test's own
  std::string stdin_path;      // empty: /dev/null
  std::string stdout_path;     // empty: captured in ToolRun::out
  long file_size_limit = -1;   // bytes a file may grow to; -1 no limit
};

// Runs `program` with `args` and waits for it.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const ToolOptions& options = {});

}  // namespace morvane::testing
