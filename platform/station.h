#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morvane::platform {

// Key and text pairs a saved picture carries (PNG text chunks).
using PictureTexts = std::vector<std::pair<std::string, std::string>>;

// The folder the received pictures are saved in.
class PictureFolder {
 public:
  virtual ~PictureFolder() = default;
  virtual const std::string& path() const = 0;
  // Whether `name` (relative to the folder) is taken.
  virtual bool Exists(const std::string& name) const = 0;
  // An 8-bit gray picture as the PNG `name`, its folders made as needed,
  // whole or not at all; the full path. Nothing is ever replaced: when
  // `name` is taken by then (another program saving into the same folder),
  // the next of "-2", "-3"... before ".png". Throws FileError naming the
  // folder or the file and the reason.
  virtual std::string Write(const std::string& name, const uint8_t* gray, int width, int height,
                            const PictureTexts& texts) = 0;
};

// The station window and the desktop around it, as the program's steps
// address them.
class StationWindow {
 public:
  virtual ~StationWindow() = default;
  virtual void ShowStationWindow() = 0;
  // Every tick: the waterfall, the spectrum line and the on-air lamp anew
  // (the status and the pictures follow the station's hooks).
  virtual void Refresh() = 0;
  virtual void StatusLine(const std::string& text) = 0;
  // A picture just saved, for the gallery.
  virtual void PictureSaved(const std::string& path) = 0;
  // A folder in the desktop's file manager, through its URL handler: ""
  // when the desktop took it, else why not (no program to open it).
  virtual std::string OpenFolder(const std::string& path) = 0;
};

}  // namespace morvane::platform
