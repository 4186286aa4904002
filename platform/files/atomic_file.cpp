/*
 * Writes files whole or not at all: the bytes go to a temporary beside the target, which is
 * synced, closed and renamed into place. An AtomicFile is constructed, written to in as many
 * pieces as needed and then committed; destroyed uncommitted, it removes its temporary and leaves
 * the old file as it was. Descriptors and special files have no temporary and get the bytes
 * directly, so an empty temp_path_ is what tells Commit there is nothing to rename. PublishNewFile
 * takes the same steps but looks for a free name instead of replacing a file.
 */
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/files/file_error.h"
#include "platform/files/output_target.h"

namespace morvane::platform {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// A short name, so that any name the folder takes has a temporary too.
std::string TempNameIn(const std::filesystem::path& folder) {
  // The counter is atomic, so threads calling at once hash different numbers; the process id keeps
  // two processes apart should their random values agree.
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = (uint64_t{std::random_device{}()} << 32) ^
                               static_cast<uint64_t>(::getpid());
  // splitmix64: every call a different, well-spread number.
  uint64_t z = seed + 0x9e3779b97f4a7c15u * (counter.fetch_add(1) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  z ^= z >> 31;
  char name[32];
  // The cast keeps the low 32 bits: 9 characters of prefix and 8 hex digits make 17. Names can
  // therefore repeat, which is why callers open with O_EXCL and try again on EEXIST.
  std::snprintf(name, sizeof name, ".morvane-%08x", static_cast<unsigned>(z));
  return (folder / name).string();
}

void WriteAll(int fd, const void* data, size_t size, const std::string& name) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // A write may take less than asked: of 10000 bytes it may accept 4096, and the next turn
    // offers the remaining 5904.
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw UnwritableFile(name, "cannot be written: " + Reason(errno));
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

// Makes the rename itself survive a power cut.
void SyncFolder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which means the current folder. Failure is ignored,
  // as the file already has its name by now.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

AtomicFile::AtomicFile(std::string target, Others others) : target_(std::move(target)) {
  if (target_.empty()) throw UnwritableFile("''", "empty file name");
  const OutputTarget where = ResolveOutputTarget(target_);
  using Kind = OutputTarget::Kind;
  if ((where.kind == Kind::descriptor || where.kind == Kind::special) && others == Others::refuse)
    throw UnusableFile(NameAndTarget(target_, where.path),
                       std::string("is ") + KindOfFile(where.status.st_mode) +
                           ", not a regular file");
  // The resolved path is what gets opened or renamed over; target_ stays as the caller gave it,
  // for messages.
  file_ = where.path;
  switch (where.kind) {
    case Kind::descriptor:
      // A duplicate, so that closing fd_ leaves the original descriptor open; the minimum of 3
      // keeps it clear of the standard streams.
      fd_ = ::fcntl(where.descriptor, F_DUPFD_CLOEXEC, 3);
      if (fd_ < 0) throw UnwritableFile(target_, "cannot be written: " + Reason(errno));
      return;
    case Kind::special:
      fd_ = ::open(file_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) throw UnwritableFile(target_, "cannot be written: " + Reason(errno));
      return;
    case Kind::new_file:
      OpenTemporary(file_);
      return;
    case Kind::regular:
      OpenTemporary(file_);
      // The new file takes the old one's owner and mode; the owner first,
      // as changing it clears set-user-ID bits.
      const struct stat& old = where.status;
      if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        // Giving a file to another owner usually needs privilege; when refused, the group alone is
        // tried, with -1 leaving the owner alone.
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0) (void)!::fchown(fd_, -1, old.st_gid);
      }
      (void)!::fchmod(fd_, old.st_mode & 07777);
      return;
  }
}

// The destructor does not run when the constructor throws, so each failed attempt cleans up its
// own registration here. Only a name collision is worth another try.
void AtomicFile::OpenTemporary(const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp_path_ = TempNameIn(folder);
    // Registered before it exists: a signal at any moment removes it.
    slot_ = RegisterTemporary(temp_path_);
    // 0666 so that umask gives a new file the usual permissions.
    fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return;
    const int error = errno;
    UnregisterTemporary(slot_);
    slot_ = -1;
    temp_path_.clear();
    if (error != EEXIST) throw UnwritableFile(target_, "cannot be created: " + Reason(error));
  }
  throw UnwritableFile(target_, "cannot be created: no free temporary name");
}

AtomicFile::~AtomicFile() {
  if (!committed_) Discard();
}

// The unlink comes before the unregistering, so a signal in between still finds the name. Fields
// are reset because a failed Commit discards first and the destructor then calls this again.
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
  auto fail = [this](int error) {
    Discard();
    throw UnwritableFile(target_, "cannot be written: " + Reason(error));
  };
  if (temp_path_.empty()) {  // written straight into
    // fd_ is cleared before the close: Linux frees the number even when close fails, and a second
    // close could hit a descriptor another thread has just opened.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
    committed_ = true;
    return;
  }
  // The data must reach the disk before the rename, or a power cut could leave the target's name
  // on an incomplete file. EINVAL and EROFS mean that syncing is not supported here.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(errno);
  if (::rename(temp_path_.c_str(), file_.c_str()) != 0) fail(errno);
  UnregisterTemporary(slot_);
  slot_ = -1;
  committed_ = true;
  SyncFolder(std::filesystem::path(file_).parent_path());
}

void WriteFileAtomically(const std::string& target, const void* data, size_t size) {
  AtomicFile file(target);
  file.Write(data, size);
  file.Commit();
}

// name_for(k) gives the k-th candidate and should differ for each k; with the first two taken, the
// file gets name_for(2). name_for(0) also stands in error messages until a name is being tried.
std::string PublishNewFile(const std::string& folder,
                           const std::function<std::string(int)>& name_for, const void* data,
                           size_t size) {
  const std::string first = (std::filesystem::path(folder) / name_for(0)).string();
  std::string temp = TempNameIn(folder);
  int slot = RegisterTemporary(temp);
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    const int error = errno;
    UnregisterTemporary(slot);
    if (error != EEXIST) throw UnwritableFile(first, "cannot be created: " + Reason(error));
    temp = TempNameIn(folder);
    slot = RegisterTemporary(temp);
  }
  // Each collision registers a fresh name, so the last one, not yet tried, is still registered
  // here.
  if (fd < 0) {
    UnregisterTemporary(slot);
    throw UnwritableFile(first, "cannot be created: no free temporary name");
  }
  auto fail = [&](const std::string& name, int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    UnregisterTemporary(slot);
    throw UnwritableFile(name, "cannot be written: " + Reason(error));
  };
  try {
    WriteAll(fd, data, size, first);
  } catch (const FileError&) {
    ::close(fd);
    ::unlink(temp.c_str());
    UnregisterTemporary(slot);
    throw;
  }
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) fail(first, errno);
  // With fd at -1, fail no longer closes it, here or in the loop below.
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) fail(first, errno);
  // Given its name only while that name is free, so that another program
  // saving into the same folder in the same second keeps its file too.
  // Filesystems that refuse RENAME_NOREPLACE take a hard link (which never
  // replaces either); those without links, a name taken by an empty file
  // of our own that the picture then replaces.
  enum class Way { noreplace, link, reserve } way = Way::noreplace;
  // A refused way falls through to the next for the same k, and the choice holds for later names:
  // EINVAL at k = 0 leads to link at once, and k = 1 starts with link.
  for (int k = 0; k < 10000; ++k) {
    const std::string name = (std::filesystem::path(folder) / name_for(k)).string();
    int error = 0;
    if (way == Way::noreplace) {
      if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        UnregisterTemporary(slot);
        SyncFolder(folder);
        return name;
      }
      error = errno;
      if (error == EINVAL || error == ENOSYS || error == ENOTSUP) way = Way::link;
    }
    if (way == Way::link) {
      if (::link(temp.c_str(), name.c_str()) == 0) {
        ::unlink(temp.c_str());
        UnregisterTemporary(slot);
        SyncFolder(folder);
        return name;
      }
      error = errno;
      if (error == EPERM || error == ENOTSUP || error == EMLINK) way = Way::reserve;
    }
    if (way == Way::reserve) {
      // O_EXCL makes the claim on the name: it fails with EEXIST if a file is there already.
      const int held = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (held >= 0) {
        ::close(held);
        if (::rename(temp.c_str(), name.c_str()) != 0) {
          error = errno;
          ::unlink(name.c_str());
          fail(name, error);
        }
        UnregisterTemporary(slot);
        SyncFolder(folder);
        return name;
      }
      error = errno;
    }
    // error comes from the last way tried. Only a taken name moves on to the next k.
    if (error != EEXIST) fail(name, error);
  }
  // All 10000 names were taken; fail throws, so the return is not reached.
  fail(first, EEXIST);
  return "";
}

void CheckCanCreate(const std::string& target) {
  if (target.empty()) throw UnwritableFile("''", "empty file name");
  const OutputTarget where = ResolveOutputTarget(target);
  switch (where.kind) {
    case OutputTarget::Kind::descriptor: {
      const int flags = ::fcntl(where.descriptor, F_GETFL);
      // EBADF is what a write to a read-only descriptor would report.
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        throw UnwritableFile(target, "cannot be written: " + Reason(flags < 0 ? errno : EBADF));
      return;
    }
    case OutputTarget::Kind::special:
      // Opening a FIFO would meet its reader, and closing it end the reading.
      if (::access(where.path.c_str(), W_OK) != 0)
        throw UnwritableFile(target, "cannot be written: " + Reason(errno));
      return;
    case OutputTarget::Kind::new_file:
    case OutputTarget::Kind::regular:
      // Creates a real temporary beside the target and, uncommitted, removes it again at the
      // return; the target itself is not touched.
      AtomicFile probe(target);
      return;
  }
}

void WriteToStdout(const void* data, size_t size) {
  // write bypasses stdio's buffer, so text printed earlier has to be flushed first to keep its
  // place.
  std::fflush(stdout);
  WriteAll(STDOUT_FILENO, data, size, "standard output");
}

}  // namespace morvane::platform
