/*
 * Stores gray pictures as PNG files under one folder and lists them again. A write makes the
 * parent folder, copies the pixels into an image, encodes it with its texts in memory and only
 * then hands the bytes to the atomic writer, so a failed encoding never touches the target.
 * Listing keeps no state: it walks the disk and orders by folder and file name, not by file time.
 */
#include "platform/files/picture_folder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <filesystem>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/files/file_error.h"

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

std::string PngPictureFolder::Write(const std::string& name, const uint8_t* gray, int width,
                                    int height, const PictureTexts& texts) {
  const fs::path file = fs::path(path_) / name;
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) throw UnwritableFile(file.parent_path().string(), "cannot be made: " + error.message());

  QImage image(width, height, QImage::Format_Grayscale8);
  // Row by row, because QImage pads its rows to a multiple of 4 bytes while the input is packed:
  // at width 10 a row takes 12 bytes in the image but 10 in `gray`.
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
  WriteFileAtomically(file.string(), encoded.constData(), static_cast<size_t>(encoded.size()));
  return file.string();
}

std::vector<std::string> SavedPictures(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  // With the error code a missing or unreadable folder does not throw: the walk ends and what was
  // found so far is returned.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    // Depth 0 is the folder itself and depth 1 its direct subfolders; nothing deeper is listed.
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
    // A name without a dash counts as 1, so 120000, 120000-2 and 120000-10 give 1, 2 and 10;
    // compared as text, "-10" would sort before "-2".
    const long n = dash == std::string::npos ? 1 : std::strtol(stem.c_str() + dash + 1, nullptr, 10);
    return std::make_tuple(p.parent_path().filename().string(), stem.substr(0, dash), n);
  };
  std::sort(found.begin(), found.end(),
            [&key](const std::string& a, const std::string& b) { return key(a) > key(b); });
  return found;
}

}  // namespace morvane::platform
