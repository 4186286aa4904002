#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/video/capture_driver.h"

namespace morvane::platform {

// A still picture from a file, scaled to 160 x 120 as the frame grabber
// takes it, at every preview tick; all black until a picture is read.
// Pictures are decoded on a thread of the driver's own, however large the
// file: meanwhile the last good picture (or black) stays, the window and
// the receiver go on, and the result is taken up on the user-interface
// thread in its message loop.
class PictureFileDriver : public CaptureDriver {
 public:
  // Says, over `owner`, why a picture could not be read.
  using Report = std::function<void(QWidget* owner, const QString& text)>;
  // `owner` owns the messages at connection; `path`, when not empty, is
  // read at the first connection.
  PictureFileDriver(QWidget* owner, std::string path, Report report);
  // Waits for a decode under way.
  ~PictureFileDriver() override;

  bool Connect() override;
  void Disconnect() override { connected_ = false; }
  CaptureDriverCaps Caps() const override;
  QSize ImageSize() const override;
  const CaptureFrame* TakeFrame() override;
  // A file chooser for every kind of picture Qt reads.
  void SourceDialog(QWidget* parent) override;

  // Starts reading `path`; once read it becomes the picture. When it cannot
  // be read the report, owned by `parent`, says why and the picture stays.
  // A later Load supersedes one not yet done.
  void Load(const std::string& path, QWidget* parent);
  // A Load not yet taken up.
  bool loading() const { return asked_ != taken_; }
  // Of the picture shown.
  const std::string& path() const { return path_; }
  // Where the chooser opens while no picture is shown, when it holds
  // pictures (the received pictures' folder).
  void SetChooserFolder(std::string folder) { chooser_folder_ = std::move(folder); }

 private:
  struct Request {
    uint64_t number;
    std::string path;
    QPointer<QWidget> parent;
  };
  void Decode();
  void TakeUp(const Request& request, std::vector<uint8_t> bytes, const std::string& error);

  QWidget* owner_;
  Report report_;
  std::string pending_;  // read at the first connection
  std::string path_;
  std::string chooser_folder_;
  bool connected_ = false;
  CaptureFrame frame_;

  // The user-interface thread's own: what was asked for and taken up.
  uint64_t asked_ = 0;
  uint64_t taken_ = 0;
  // Receives the decoder's results in the user-interface thread.
  std::unique_ptr<QObject> inbox_;
  // Shared with the decoder.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Request> next_;  // the latest asked for, not yet begun
  bool quit_ = false;
  std::thread decoder_;  // from the first Load
};

// The file chooser's filter: every kind of picture Qt reads.
QString PictureFileFilter();

}  // namespace morvane::platform
