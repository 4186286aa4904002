#pragma once
#include <string>
#include <vector>

#include "platform/station.h"

namespace morvane::platform {

// The received pictures' folder: `Morvane` in the desktop's pictures folder
// (XDG_PICTURES_DIR of the user-dirs file, as xdg-user-dir reads it), else
// ~/Pictures/Morvane.
std::string DefaultPicturesFolder();

// PNG files under a folder, written through the atomic file.
class PngPictureFolder : public PictureFolder {
 public:
  explicit PngPictureFolder(std::string path) : path_(std::move(path)) {}
  const std::string& path() const override { return path_; }
  bool Exists(const std::string& name) const override;
  std::string Write(const std::string& name, const uint8_t* gray, int width, int height,
                    const PictureTexts& texts) override;

 private:
  std::string path_;
};

// The PNG pictures under `folder` (its day folders included), newest
// first by name, as full paths.
std::vector<std::string> SavedPictures(const std::string& folder);

}  // namespace morvane::platform
