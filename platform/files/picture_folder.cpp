#include "platform/files/picture_folder.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/files/file_error.h"
#include "platform/files/output_target.h"
#include "platform/files/picture_order.h"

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
  // Each name's place is made once: a year's folder holds a hundred
  // thousand.
  struct Found {
    PictureOrder order;
    std::string path;
  };
  std::vector<Found> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it.depth() > 1) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code kind;
    const fs::path& p = it->path();
    if (!it->is_regular_file(kind) || p.extension() != ".png" || p.filename().string().front() == '.')
      continue;
    std::string stem = p.stem().string();
    const size_t dash = stem.find('-');
    const long n = dash == std::string::npos ? 1 : std::strtol(stem.c_str() + dash + 1, nullptr, 10);
    if (dash != std::string::npos) stem.resize(dash);
    found.push_back({{p.parent_path().filename().string(), std::move(stem), n}, p.string()});
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.order.Before(b.order); });
  std::vector<std::string> paths;
  paths.reserve(found.size());
  for (Found& f : found) paths.push_back(std::move(f.path));
  return paths;
}

}  // namespace morvane::platform
