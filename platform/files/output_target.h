#pragma once
#include <sys/stat.h>

#include <optional>
#include <string>

namespace morvane::platform {

// Where an output name leads once its symbolic links are followed.
struct OutputTarget {
  enum class Kind {
    new_file,    // nothing there yet: made under `path`
    regular,     // a regular file at `path`, replaced whole
    special,     // a device, FIFO or socket at `path`, written straight into
    descriptor,  // /dev/stdout, /dev/fd/N and the like: descriptor N
  };
  Kind kind = Kind::new_file;
  // The name with every symbolic link of its last part followed, so the
  // file itself and the folder it lives in; the alias for a descriptor.
  std::string path;
  int descriptor = -1;  // for Kind::descriptor
  struct stat status {};  // of the existing file or descriptor
};

// Follows the links of `name`'s last part one by one (a dangling link leads
// to the new file it names). Throws FileError (unwritable) for a link loop,
// a folder, or a name that cannot be looked at.
OutputTarget ResolveOutputTarget(const std::string& name);

// The descriptor of this process a name such as /dev/stdin or /dev/fd/3
// stands for; nothing for any other name.
std::optional<int> DescriptorNamed(const std::string& name);

// Whether `name` leads to something written straight into (Kind::special
// or Kind::descriptor), so that its name need not say the kind of file:
// /dev/null, /dev/stdout, a FIFO. False when it cannot be looked at.
bool IsWrittenStraightInto(const std::string& name);

// What a file of `mode` is, for messages: "a FIFO", "a character device",
// "a block device", "a socket", "a folder", "a regular file".
const char* KindOfFile(mode_t mode);

// `name` for messages, with the file a symbolic link led to when that is
// another: "station.ini (a link to /dots/station.ini)".
std::string NameAndTarget(const std::string& name, const std::string& file);

}  // namespace morvane::platform
