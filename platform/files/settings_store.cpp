#include "platform/files/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/atomic_file.h"
#include "platform/files/file_error.h"
#include "platform/files/output_target.h"

namespace morvane::platform {

SettingsReport LoadSettings(ReceiverSettings& settings, const std::string& path) {
  using Problem = SettingsReport::Problem;
  SettingsReport report;
  // Looked at before it is opened: opening a FIFO would wait for a writer,
  // and opening a serial port would raise its lines.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    report.problem = errno == ENOENT ? Problem::missing : Problem::cannot_open;
    report.error = errno;
    return report;
  }
  if (!S_ISREG(st.st_mode)) {
    report.problem = Problem::not_regular;
    return report;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    report.problem = Problem::cannot_open;
    report.error = errno;
    return report;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // replaced in between
    ::close(fd);
    report.problem = Problem::not_regular;
    return report;
  }
  std::FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) {
    report.problem = Problem::cannot_open;
    report.error = errno;
    ::close(fd);
    return report;
  }
  // Through stdio's buffer a byte at a time. The reading stops on the byte
  // that does not match (never white space), so the line ends read before
  // it tell its line.
  int line_ends = 0;
  const int fields = ReadSettingsFields(settings, [file, &line_ends] {
    const int c = std::getc(file);
    if (c == '\n') ++line_ends;
    return c;
  });
  std::fclose(file);
  report = ReportOfFields(fields, settings);
  if (report.problem == Problem::bad_field) report.line = line_ends + 1;
  return report;
}

std::string SaveSettings(const ReceiverSettings& settings, const std::string& path) {
  // The new content goes into a file of its own and replaces the old file
  // in one rename, so a crash or a full disk never leaves a cut-off file.
  const std::string text = FormatSettings(settings);
  try {
    platform::AtomicFile file(path, platform::AtomicFile::Others::refuse);
    file.Write(text.data(), text.size());
    file.Commit();
  } catch (const platform::FileError& e) {
    return e.what();
  }
  return "";
}

SettingsFileCheck CheckSettingsFile(const std::string& name, uint64_t max_bytes) {
  SettingsFileCheck check;
  OutputTarget where;
  try {
    where = ResolveOutputTarget(name);
  } catch (const FileError& e) {
    check.refused = e.what();
    return check;
  }
  check.path = where.path;
  const std::string named = NameAndTarget(name, where.path);
  const auto not_regular = [&](mode_t mode) {
    return named + ": is " + KindOfFile(mode) + ", not a regular file";
  };
  switch (where.kind) {
    case OutputTarget::Kind::new_file:
      return check;
    case OutputTarget::Kind::descriptor:
    case OutputTarget::Kind::special:
      check.refused = not_regular(where.status.st_mode);
      return check;
    case OutputTarget::Kind::regular:
      break;
  }
  // Opened to learn that it can be read; a FIFO put there in between does
  // not hold the open.
  const int fd = ::open(where.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    check.refused = named + ": cannot be read: " + std::strerror(errno);
    return check;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    check.refused = named + ": cannot be read: " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    check.refused = not_regular(st.st_mode);
  } else if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    const std::string limit = max_bytes % (1u << 20) == 0
                                  ? std::to_string(max_bytes >> 20) + " MB"
                                  : std::to_string(max_bytes) + " bytes";
    check.refused = named + ": is larger than " + limit + " (" + std::to_string(st.st_size) +
                    " bytes)";
  }
  ::close(fd);
  return check;
}

}  // namespace morvane::platform
