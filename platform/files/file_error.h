#pragma once
#include <stdexcept>
#include <string>

namespace morvane::platform {

// A file that cannot be used or written; the message names the file and the
// reason. `unusable`: an input that is missing, unreadable or of the wrong
// kind, or an output name of a kind that cannot be written; the user's to
// fix. `unwritable`: an output that could not be written.
class FileError : public std::runtime_error {
 public:
  enum class Kind { unusable, unwritable };
  FileError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

inline FileError UnusableFile(const std::string& path, const std::string& reason) {
  return FileError(FileError::Kind::unusable, path + ": " + reason);
}
inline FileError UnwritableFile(const std::string& path, const std::string& reason) {
  return FileError(FileError::Kind::unwritable, path + ": " + reason);
}

}  // namespace morvane::platform
