/*
 * Tells whether command-line file names collide by comparing where they lead, not how they are
 * spelled. PlaceOf turns a name into a Place, Same compares two of them, and the checks for
 * overwriting an input or mixing two outputs rest on that pair. The answers hold for the file
 * system as it is during the call, so they are worked out afresh from the names each time.
 */
#include "cli/paths.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "frontend/errors.h"
#include "cli/frontend_names.h"
#include "platform/files/file_error.h"
#include "platform/files/output_target.h"

namespace morvane::cli {
namespace {

namespace fs = std::filesystem;

// Where a name leads: the file when there is one, else the absolute name
// the new file gets.
struct Place {
  bool exists = false;
  struct stat status {};
  std::string path;
};

// Resolves links in the part of the path that exists and tidies the rest by text, so a file not
// yet created still gets a comparable name. When links cannot be resolved, only "." and ".." are
// folded; when even the working folder is unavailable, the path comes back as given.
std::string NormalPath(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  fs::path normal = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : normal).string();
}

Place PlaceOf(const std::string& name) {
  Place place;
  try {
    const platform::OutputTarget target = platform::ResolveOutputTarget(name);
    place.exists = target.kind != platform::OutputTarget::Kind::new_file;
    place.status = target.status;
    place.path = target.path;
    // Only the folder of a new file can hold links, so it alone is resolved: with "link" pointing
    // to "a", link/new.png and a/new.png get the same path.
    if (target.kind == platform::OutputTarget::Kind::new_file) {
      const fs::path path(target.path);
      place.path = (fs::path(NormalFolder(path.parent_path().string())) / path.filename()).string();
    }
  } catch (const platform::FileError&) {
    // A folder, a link loop: what is done with it reports it.
    place.exists = ::stat(name.c_str(), &place.status) == 0;
    place.path = NormalPath(name);
  }
  return place;
}

bool Same(const Place& a, const Place& b) {
  // Device and inode together identify a file, so hard links count as the same one. A pair of
  // which just one exists is different.
  if (a.exists && b.exists)
    return a.status.st_dev == b.status.st_dev && a.status.st_ino == b.status.st_ino;
  return !a.exists && !b.exists && a.path == b.path;
}

bool IsFile(const std::string& name) { return !name.empty() && name != "-"; }

}  // namespace

std::string NormalFolder(const std::string& folder) {
  return NormalPath(folder.empty() ? "." : folder);
}

bool SameFile(const std::string& a, const std::string& b) {
  return IsFile(a) && IsFile(b) && Same(PlaceOf(a), PlaceOf(b));
}

bool SameOutput(const std::string& a, const std::string& b) {
  if (!IsFile(a) || !IsFile(b)) return false;
  // Kept because its mode is needed after the comparison; once both names share an inode, checking
  // one mode is enough.
  const Place pa = PlaceOf(a);
  return Same(pa, PlaceOf(b)) && !(pa.exists && S_ISCHR(pa.status.st_mode));
}

bool IsStandardOutput(const std::string& name) {
  if (name == "-") return true;
  if (name.empty()) return false;
  try {
    const platform::OutputTarget target = platform::ResolveOutputTarget(name);
    return target.kind == platform::OutputTarget::Kind::descriptor && target.descriptor == 1;
  } catch (const platform::FileError&) {
    return false;
  }
}

OutputPlace PlaceOfOutput(const std::string& output) {
  const fs::path path(PlaceOf(output).path);
  return {NormalFolder(path.parent_path().string()), path.filename().string()};
}

void RefuseOverwritingInput(const std::string& input, const std::string& output,
                            const std::string& option) {
  if (SameFile(input, output))
    throw UsageError(option + " " + output + " is the input file " + input +
                     "; refusing to overwrite it");
}

std::optional<std::string> FileNameOption(const ParsedOptions& parsed, const std::string& name,
                                          const std::string& shown_as) {
  // An absent option stays nullopt while an empty value throws, so callers may use "" for "not
  // given".
  std::optional<std::string> value = parsed.Value(name);
  if (value && value->empty())
    throw UsageError(shown_as + ": the name is empty (a shell variable left unset?)");
  return value;
}

}  // namespace morvane::cli
