/*
 * Works out what an output name really leads to before anything is written there. The name is
 * followed link by link until it reaches one of the process's own descriptors, an existing file or
 * a name not yet taken, and the kind, final path and status are handed back together. Nothing is
 * opened or created on the way. Failures are thrown under the name the caller gave, not the link's
 * end.
 */
#include "platform/files/output_target.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/files/file_error.h"

namespace morvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // as the kernel allows

// The descriptor a name stands for: /dev/stdin, /dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N or /proc/PID/fd/N of
// this process. Reopening such a name would lose the descriptor's offset
// and append mode, and replacing it would cut the file from the shell.
std::optional<int> DescriptorOf(const fs::path& name) {
  // Tidied as text alone, so "/dev//fd/./3" matches as "/dev/fd/3" without touching the disk.
  const std::string path = name.lexically_normal().string();
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                  "/proc/" + std::to_string(::getpid()) + "/fd/"};
  for (const std::string& prefix : prefixes) {
    if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) continue;
    const std::string number = path.substr(prefix.size());
    // Nine digits at most keep std::stoi within int; "/dev/fd/3/x" is left to be treated as an
    // ordinary path.
    if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoi(number);
  }
  return std::nullopt;
}

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

OutputTarget ResolveOutputTarget(const std::string& name) {
  OutputTarget target;
  fs::path path = name;
  // Forty links may be followed, so up to 41 names are looked at; a loop of links ends in ELOOP
  // below.
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    // Asked before lstat and again after each link: /dev/stdout is commonly a link itself, and
    // following it would end at the file behind the descriptor.
    if (const std::optional<int> fd = DescriptorOf(path)) {
      target.kind = OutputTarget::Kind::descriptor;
      target.path = path.string();
      target.descriptor = *fd;
      if (::fstat(*fd, &target.status) != 0)
        throw UnwritableFile(name, "cannot be written: " + Reason(errno));
      return target;
    }
    target.path = path.string();
    // lstat shows a link itself, where stat would skip to its end. ENOENT also covers a dangling
    // link, whose missing end becomes the new file, and a missing parent folder.
    if (::lstat(target.path.c_str(), &target.status) != 0) {
      if (errno != ENOENT) throw UnwritableFile(name, "cannot be created: " + Reason(errno));
      target.kind = OutputTarget::Kind::new_file;
      return target;
    }
    if (S_ISDIR(target.status.st_mode))
      throw UnwritableFile(NameAndTarget(name, target.path), "is a folder, not a file");
    if (S_ISREG(target.status.st_mode)) {
      target.kind = OutputTarget::Kind::regular;
      return target;
    }
    if (!S_ISLNK(target.status.st_mode)) {
      target.kind = OutputTarget::Kind::special;
      return target;
    }
    std::error_code ec;
    const fs::path link = fs::read_symlink(path, ec);
    if (ec) throw UnwritableFile(name, "cannot be created: " + ec.message());
    // A relative link counts from the folder holding it: /a/b leading to c/d gives /a/c/d.
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  throw UnwritableFile(name, "cannot be created: " + Reason(ELOOP));
}

// Judges the name as spelt and follows no links, unlike ResolveOutputTarget.
std::optional<int> DescriptorNamed(const std::string& name) { return DescriptorOf(name); }

const char* KindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a regular file";
}

std::string NameAndTarget(const std::string& name, const std::string& file) {
  return file.empty() || file == name ? name : name + " (a link to " + file + ")";
}

bool IsWrittenStraightInto(const std::string& name) {
  try {
    const OutputTarget target = ResolveOutputTarget(name);
    return target.kind == OutputTarget::Kind::special ||
           target.kind == OutputTarget::Kind::descriptor;
  } catch (const FileError&) {
    return false;  // the writing names the reason
  }
}

}  // namespace morvane::platform
