#pragma once
#include <QString>
#include <functional>
#include <string>

#include "platform/video/capture_driver.h"

namespace morvane::platform {

// A still picture from a file, scaled to 160 x 120 as the frame grabber
// takes it, at every preview tick; all black until a picture is read.
class PictureFileDriver : public CaptureDriver {
 public:
  // Says, over `owner`, why a picture could not be read.
  using Report = std::function<void(QWidget* owner, const QString& text)>;
  // `owner` owns the messages at connection; `path`, when not empty, is
  // read at the first connection.
  PictureFileDriver(QWidget* owner, std::string path, Report report);

  bool Connect() override;
  void Disconnect() override { connected_ = false; }
  CaptureDriverCaps Caps() const override;
  QSize ImageSize() const override;
  const CaptureFrame* TakeFrame() override;
  // A file chooser for every kind of picture Qt reads.
  void SourceDialog(QWidget* parent) override;

  // Reads `path`: true when it becomes the picture. When it cannot be read
  // the report, owned by `parent`, says why and the picture stays.
  bool Load(const std::string& path, QWidget* parent);
  const std::string& path() const { return path_; }

 private:
  QWidget* owner_;
  Report report_;
  std::string pending_;  // read at the first connection
  std::string path_;     // of the picture shown
  bool connected_ = false;
  CaptureFrame frame_;
};

// The file chooser's filter: every kind of picture Qt reads.
QString PictureFileFilter();

}  // namespace morvane::platform
