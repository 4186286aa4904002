#pragma once
// A pictures folder as a station leaves it after a long run: `count` small
// gray PNGs in day folders, named by their UTC times seven seconds apart
// from 2026-12-23 00:00:00Z on, each one flat gray of its own level.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace morvane::testing {

// The gray of the k-th picture written: never the placeholder's 96.
inline int GalleryLevel(int k) { return 100 + k % 150; }

// The k-th picture's name in the folder ("2026-12-23/000007Z.png").
inline std::string GalleryName(int k) {
  const int seconds = k * 7;
  char name[32];
  std::snprintf(name, sizeof name, "2026-12-%02d/%02d%02d%02dZ.png", 23 + seconds / 86400,
                seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
  return name;
}

// The pictures, oldest first; their full paths.
inline std::vector<std::string> WriteGalleryPictures(const std::filesystem::path& folder, int count) {
  std::vector<QByteArray> encoded;
  for (int level = 0; level < 150; ++level) {
    QImage image(160, 120, QImage::Format_Grayscale8);
    image.fill(GalleryLevel(level));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    encoded.push_back(bytes);
  }
  std::vector<std::string> paths;
  for (int k = 0; k < count; ++k) {
    const std::filesystem::path file = folder / GalleryName(k);
    std::filesystem::create_directories(file.parent_path());
    const QByteArray& bytes = encoded[static_cast<size_t>(k % 150)];
    std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
    paths.push_back(file.string());
  }
  return paths;
}

}  // namespace morvane::testing
