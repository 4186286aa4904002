#pragma once
#include <optional>
#include <string>

#include "frontend/options.h"
#include "cli/frontend_names.h"

namespace morvane::cli {

// Whether two names lead to the same file: the same inode when both exist,
// else the same absolute path once links are followed and "." and ".."
// resolved. "-" and "" are never a file.
bool SameFile(const std::string& a, const std::string& b);

// Whether writing both outputs would mix them in one file; a character
// device (/dev/null, a terminal) takes any number.
bool SameOutput(const std::string& a, const std::string& b);

// Whether an output goes to standard output: "-", /dev/stdout, /dev/fd/1.
bool IsStandardOutput(const std::string& name);

// The folder an output is written into and its name there, links followed:
// {"/abs/folder", "name"}.
struct OutputPlace {
  std::string folder;
  std::string name;
};
OutputPlace PlaceOfOutput(const std::string& output);

// A folder's absolute name with links followed, whether it exists or not.
std::string NormalFolder(const std::string& folder);

// Throws UsageError when the output named by `option` would replace `input`.
void RefuseOverwritingInput(const std::string& input, const std::string& output,
                            const std::string& option);

// The value of an option that names a file or folder; an empty one (a
// shell variable left unset) is refused with UsageError.
std::optional<std::string> FileNameOption(const ParsedOptions& parsed, const std::string& name,
                                          const std::string& shown_as);

}  // namespace morvane::cli
