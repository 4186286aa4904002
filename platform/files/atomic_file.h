#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/files/temporary_registry.h"

namespace morvane::platform {

// An output file that appears whole or not at all. A regular file, new or
// old, is written under a short hidden temporary name in its own folder
// and renamed over it by Commit(); a file it replaces passes on its mode
// (and owner, where the process may give it). A symbolic link is followed:
// the file it leads to is written so, and the link stays. What is not a
// regular file (a device, a FIFO, /dev/stdout) cannot be replaced, and is
// written straight into, unless `others` refuses it. Destroyed without
// Commit(), it removes the temporary. Errors throw FileError naming the
// target.
class AtomicFile {
 public:
  enum class Others { write_into, refuse };
  explicit AtomicFile(std::string target, Others others = Others::write_into);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& target() const { return target_; }
  // The hidden temporary; empty when written straight into the target.
  const std::string& temp_path() const { return temp_path_; }
  int fd() const { return fd_; }

  void Write(const void* data, size_t size);
  // Flush to the disk, close and rename over the target.
  void Commit();

 private:
  void OpenTemporary(const std::string& file);
  void Discard();
  std::string target_;
  std::string file_;       // the file itself, links followed
  std::string temp_path_;  // empty when written straight into
  int fd_ = -1;
  int slot_ = -1;  // in the list a signal handler cleans up
  bool committed_ = false;
};

// The whole of `data` as the file `target`, atomically.
void WriteFileAtomically(const std::string& target, const void* data, size_t size);

// `data` as a new file in `folder`, written whole under a hidden
// temporary and then given the first free name of name_for(0),
// name_for(1)...: never replacing anything already there, whatever it is,
// and never writing through a symbolic link of that name. The full path.
// Throws FileError naming the file and the reason; leaves no temporary.
std::string PublishNewFile(const std::string& folder,
                           const std::function<std::string(int)>& name_for, const void* data,
                           size_t size);

// Throws FileError now, rather than after a long run, when `target` could
// not be created; leaves nothing behind. A device or FIFO is not opened,
// only checked for permission.
void CheckCanCreate(const std::string& target);

// Everything to standard output; a closed pipe or full disk throws.
void WriteToStdout(const void* data, size_t size);

}  // namespace morvane::platform
