#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane::platform {

// An output file that appears whole or not at all: it is written under a
// hidden temporary name in the target's own folder and renamed over the
// target by Commit(). Destroyed without Commit(), it removes the temporary.
// Errors throw FileError naming the target.
class AtomicFile {
 public:
  explicit AtomicFile(std::string target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& target() const { return target_; }
  const std::string& temp_path() const { return temp_path_; }
  int fd() const { return fd_; }

  void Write(const void* data, size_t size);
  // Flush to the disk, close and rename over the target.
  void Commit();

 private:
  void Discard();
  std::string target_;
  std::string temp_path_;
  int fd_ = -1;
  int slot_ = -1;  // in the list a signal handler cleans up
  bool committed_ = false;
};

// The whole of `data` as the file `target`, atomically.
void WriteFileAtomically(const std::string& target, const void* data, size_t size);

// Throws FileError now, rather than after a long run, when `target` could
// not be created; leaves nothing behind.
void CheckCanCreate(const std::string& target);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporaries of every live
// AtomicFile before the process ends of the signal, so an interrupted run
// leaves nothing behind. A command that stops gracefully on a signal
// installs its own handlers after this.
void RemoveTemporariesOnSignals();

// Everything to standard output; a closed pipe or full disk throws.
void WriteToStdout(const void* data, size_t size);

}  // namespace morvane::platform
