#pragma once
#include <functional>
#include <string>

namespace morvane::platform {

// The program's own data folder, as the desktop's base directories name it:
// $XDG_DATA_HOME/morvane, or ~/.local/share/morvane when XDG_DATA_HOME is
// unset, empty or not an absolute path. Empty when neither it nor HOME
// gives an absolute path. `env` looks the variables up.
std::string DataFolderPath(const std::function<const char*(const char*)>& env);

// Makes `folder` (and its parents) if missing and makes it the working
// folder. Returns an empty string, or what went wrong, naming the folder.
std::string EnterFolder(const std::string& folder);

}  // namespace morvane::platform
