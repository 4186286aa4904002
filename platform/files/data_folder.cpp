/*
 * Works out the data folder's path from environment variables and, separately, makes a folder and
 * enters it, reporting failure as text instead of throwing.
 */
#include "platform/files/data_folder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace morvane::platform {

std::string DataFolderPath(const std::function<const char*(const char*)>& env) {
  const char* data_home = env("XDG_DATA_HOME");
  if (data_home && data_home[0] == '/') return std::string(data_home) + "/morvane";
  const char* home = env("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/morvane";
  return "";
}

std::string EnterFolder(const std::string& folder) {
  std::error_code error;
  // A folder that already exists sets no error.
  std::filesystem::create_directories(folder, error);
  if (error) return folder + ": cannot be made: " + error.message();
  // Changes the whole process's working folder, so relative paths used afterwards start here.
  if (::chdir(folder.c_str()) != 0)
    return folder + ": cannot be entered: " + std::strerror(errno);
  return "";
}

}  // namespace morvane::platform
