#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/files/file_error.h"

namespace morvane::platform {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// The temporaries a signal handler must remove: fixed storage, so the
// handler only reads memory and calls unlink().
constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;
char g_temp_paths[kSlots][kPathBytes];
std::atomic<bool> g_slot_used[kSlots];

int RegisterTemporary(const std::string& path) {
  if (path.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot_used[i].load()) continue;
    std::memcpy(g_temp_paths[i], path.c_str(), path.size() + 1);
    g_slot_used[i].store(true);
    return i;
  }
  return -1;
}

void UnregisterTemporary(int slot) {
  if (slot >= 0) g_slot_used[slot].store(false);
}

extern "C" void RemoveTemporariesAndEnd(int signal_number) {
  for (int i = 0; i < kSlots; ++i)
    if (g_slot_used[i].load()) ::unlink(g_temp_paths[i]);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

std::string TempNameBeside(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  std::filesystem::path path(target);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%d-%08x-%u", static_cast<int>(getpid()),
                seed ^ (attempt * 2654435761u), counter.fetch_add(1));
  std::filesystem::path name = "." + path.filename().string() + suffix;
  return (path.parent_path() / name).string();
}

void WriteAll(int fd, const void* data, size_t size, const std::string& name) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw UnwritableFile(name, "cannot be written: " + Reason(errno));
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
  if (target_.empty()) throw UnwritableFile("''", "empty file name");
  std::error_code ec;
  if (std::filesystem::is_directory(target_, ec))
    throw UnwritableFile(target_, "is a folder, not a file");
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp_path_ = TempNameBeside(target_, attempt);
    // 0666 so that umask gives the file the usual permissions.
    fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      slot_ = RegisterTemporary(temp_path_);
      return;
    }
    if (errno != EEXIST) throw UnwritableFile(target_, "cannot be created: " + Reason(errno));
  }
  throw UnwritableFile(target_, "cannot be created: no free temporary name");
}

AtomicFile::~AtomicFile() {
  if (!committed_) Discard();
}

void AtomicFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  UnregisterTemporary(slot_);
  slot_ = -1;
  temp_path_.clear();
}

void AtomicFile::Write(const void* data, size_t size) { WriteAll(fd_, data, size, target_); }

void AtomicFile::Commit() {
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    int error = errno;
    Discard();
    throw UnwritableFile(target_, "cannot be written: " + Reason(error));
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    int error = errno;
    Discard();
    throw UnwritableFile(target_, "cannot be written: " + Reason(error));
  }
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    int error = errno;
    Discard();
    throw UnwritableFile(target_, "cannot be written: " + Reason(error));
  }
  UnregisterTemporary(slot_);
  slot_ = -1;
  committed_ = true;
}

void WriteFileAtomically(const std::string& target, const void* data, size_t size) {
  AtomicFile file(target);
  file.Write(data, size);
  file.Commit();
}

void CheckCanCreate(const std::string& target) { AtomicFile probe(target); }

void RemoveTemporariesOnSignals() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

void WriteToStdout(const void* data, size_t size) {
  std::fflush(stdout);
  WriteAll(STDOUT_FILENO, data, size, "standard output");
}

}  // namespace morvane::platform
