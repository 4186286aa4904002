#include "platform/files/picture_folder.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/files/file_error.h"
#include "platform/files/output_target.h"

namespace morvane::platform {

namespace fs = std::filesystem;

std::string DefaultPicturesFolder() {
  // Qt reads the user-dirs file as xdg-user-dir does, and falls back to
  // ~/Pictures.
  QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (pictures.isEmpty()) pictures = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) +
                                     QStringLiteral("/Pictures");
  return (pictures + QStringLiteral("/Morvane")).toStdString();
}

bool PngPictureFolder::Exists(const std::string& name) const {
  // A name that cannot be checked is tried; the write then says why not.
  std::error_code error;
  return fs::exists(fs::path(path_) / name, error);
}

namespace {

// A folder the pictures go in, looked at through its links before anything
// is made in it: a device, FIFO or socket there is left as it is.
void CheckFolder(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;  // made, or said, below
  std::error_code error;
  const fs::path target = fs::is_symlink(folder, error) ? fs::canonical(folder, error) : folder;
  throw UnusableFile(NameAndTarget(folder.string(), target.string()),
                     std::string("is ") + KindOfFile(st.st_mode) +
                         ", not a folder: nothing is saved in it");
}

// The name, then the same with "-2", "-3"... before its extension (or the
// next numbers after a "-N" it has).
std::function<std::string(int)> NamesFrom(const fs::path& name) {
  std::string stem = name.stem().string();
  const std::string extension = name.extension().string();
  long first = 1;
  if (const size_t dash = stem.rfind('-');
      dash != std::string::npos && dash + 1 < stem.size() &&
      stem.find_first_not_of("0123456789", dash + 1) == std::string::npos) {
    first = std::strtol(stem.c_str() + dash + 1, nullptr, 10);
    stem.resize(dash);
  }
  const std::string plain = name.filename().string();
  return [=](int k) {
    if (k == 0) return plain;
    return stem + "-" + std::to_string(first + k) + extension;
  };
}

}  // namespace

std::string PngPictureFolder::Write(const std::string& name, const uint8_t* gray, int width,
                                    int height, const PictureTexts& texts) {
  const fs::path file = fs::path(path_) / name;
  CheckFolder(path_);
  CheckFolder(file.parent_path());
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) throw UnwritableFile(file.parent_path().string(), "cannot be made: " + error.message());

  QImage image(width, height, QImage::Format_Grayscale8);
  for (int y = 0; y < height; ++y)
    std::copy(gray + static_cast<size_t>(y) * width, gray + static_cast<size_t>(y + 1) * width,
              image.scanLine(y));
  for (const auto& [key, text] : texts)
    image.setText(QString::fromStdString(key), QString::fromStdString(text));
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image))
    throw UnwritableFile(file.string(), "cannot be encoded: " + writer.errorString().toStdString());
  return PublishNewFile(file.parent_path().string(), NamesFrom(file.filename()), encoded.constData(),
                        static_cast<size_t>(encoded.size()));
}

std::vector<std::string> SavedPictures(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it.depth() > 1) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code kind;
    if (it->is_regular_file(kind) && it->path().extension() == ".png" &&
        it->path().filename().string().front() != '.')
      found.push_back(it->path().string());
  }
  // The names are UTC times, so their order is the time order; within a
  // second, "-2" came after the plain name, "-10" after "-9".
  const auto key = [](const std::string& path) {
    const fs::path p(path);
    const std::string stem = p.stem().string();
    const size_t dash = stem.find('-');
    const long n = dash == std::string::npos ? 1 : std::strtol(stem.c_str() + dash + 1, nullptr, 10);
    return std::make_tuple(p.parent_path().filename().string(), stem.substr(0, dash), n);
  };
  std::sort(found.begin(), found.end(),
            [&key](const std::string& a, const std::string& b) { return key(a) > key(b); });
  return found;
}

}  // namespace morvane::platform
