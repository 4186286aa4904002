/*
 * Serves a still picture as capture frames and decodes it away from the user-interface thread.
 * Load numbers a request and leaves it in next_; Decode's loop takes it, reads the file and posts
 * the outcome to inbox_; TakeUp then puts the bytes into frame_, which TakeFrame hands out while
 * connected. next_ and quit_ pass between the threads under mutex_, while asked_, taken_, path_
 * and frame_ are left to the user-interface thread, so Load and TakeUp belong there.
 */
#include "platform/video/picture_driver.h"


#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>
#include <csignal>
#include <filesystem>
#include <pthread.h>
#include <utility>

#include "platform/files/file_error.h"
#include "platform/files/picture_file.h"
#include "platform/video/frame_conversion.h"

namespace morvane::platform {

QString PictureFileFilter() {
  QStringList patterns;
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    patterns << QStringLiteral("*.") + QString::fromLatin1(format);
  return QStringLiteral("Pictures (%1);;All files (*)").arg(patterns.join(QLatin1Char(' ')));
}

PictureFileDriver::PictureFileDriver(QWidget* owner, std::string path, Report report)
    : owner_(owner),
      report_(std::move(report)),
      pending_(std::move(path)),
      frame_{kGrabberWidth, kGrabberHeight,
             std::vector<uint8_t>(static_cast<size_t>(kGrabberWidth) * kGrabberHeight * 3, 0)},
      inbox_(std::make_unique<QObject>()) {}

PictureFileDriver::~PictureFileDriver() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  // The join comes before the members are destroyed because Decode uses mutex_, wake_ and inbox_
  // until it returns. There is nothing to join when no picture was ever loaded.
  if (decoder_.joinable()) decoder_.join();
  // A result still on its way goes with the inbox.
}

bool PictureFileDriver::Connect() {
  connected_ = true;
  // Emptied before the call, so a reconnect does not read the file again. Load also clears
  // pending_ first, which would wipe its own `path` argument if that were pending_ itself.
  if (!pending_.empty()) Load(std::exchange(pending_, std::string()), owner_);
  return true;
}

CaptureDriverCaps PictureFileDriver::Caps() const {
  CaptureDriverCaps caps;
  caps.fHasDlgVideoSource = true;
  return caps;
}

QSize PictureFileDriver::ImageSize() const { return {kGrabberWidth, kGrabberHeight}; }

const CaptureFrame* PictureFileDriver::TakeFrame() {
  return connected_ ? &frame_ : nullptr;
}

void PictureFileDriver::Load(const std::string& path, QWidget* parent) {
  pending_.clear();  // superseded before the first connection too
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces a request not yet begun: with 1 being decoded, loads 2 and 3 leave just 3 to do.
    next_ = Request{++asked_, path, parent};
  }
  wake_.notify_one();
  if (!decoder_.joinable()) decoder_ = std::thread([this] { Decode(); });
}

void PictureFileDriver::Decode() {
  // The stop signals are for the user-interface thread; a handler run here
  // would only interrupt the decoder.
  sigset_t stop;
  sigemptyset(&stop);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, sig);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  for (;;) {
    Request request;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || next_.has_value(); });
      if (quit_) return;
      request = std::move(*next_);
      // Moving out of an optional leaves it holding a value; without the reset the loop would run
      // again at once.
      next_.reset();
    }
    std::vector<uint8_t> bytes;
    std::string error;
    try {
      bytes = ReadPictureBottomUp(request.path, kGrabberWidth, kGrabberHeight);
    } catch (const FileError& e) {
      error = e.what();
    }
    QMetaObject::invokeMethod(
        inbox_.get(),
        [this, request, bytes = std::move(bytes), error]() mutable {
          TakeUp(request, std::move(bytes), error);
        },
        Qt::QueuedConnection);
  }
}

void PictureFileDriver::TakeUp(const Request& request, std::vector<uint8_t> bytes,
                               const std::string& error) {
  if (request.number != asked_) return;  // a later one is on its way
  // Set for a failed read too, so loading() ends; a result dropped above leaves it behind asked_
  // until the newest arrives.
  taken_ = request.number;
  if (error.empty()) {
    frame_.bytes = std::move(bytes);
    path_ = request.path;
  } else if (report_) {
    report_(request.parent, QStringLiteral("could not read the picture\n") + QString::fromStdString(error));
  }
}

namespace {

// Whether a PNG is anywhere in `folder` (the pictures sit in day folders).
bool HoldsPictures(const std::string& folder) {
  if (folder.empty()) return false;
  // An unreadable folder sets `error` and ends the search with false instead of throwing.
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->path().extension() == ".png") return true;
  return false;
}

}  // namespace

void PictureFileDriver::SourceDialog(QWidget* parent) {
  QString start = path_.empty() ? QString() : QFileInfo(QString::fromStdString(path_)).absolutePath();
  if (start.isEmpty() && HoldsPictures(chooser_folder_)) start = QString::fromStdString(chooser_folder_);
  const QString chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Picture file"), start,
                                                      PictureFileFilter(), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
  if (!chosen.isEmpty()) Load(QFile::encodeName(chosen).toStdString(), parent);
}

}  // namespace morvane::platform
