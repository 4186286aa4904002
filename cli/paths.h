#pragma once
#include <string>

namespace morvane::cli {

// Whether two names lead to the same file: the same inode when both exist,
// else the same absolute path after resolving links. "-" is never a file.
bool SameFile(const std::string& a, const std::string& b);

// Throws UsageError when the output named by `option` would replace `input`.
void RefuseOverwritingInput(const std::string& input, const std::string& output,
                            const std::string& option);

}  // namespace morvane::cli
