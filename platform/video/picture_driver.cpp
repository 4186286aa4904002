#include "platform/video/picture_driver.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>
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
             std::vector<uint8_t>(static_cast<size_t>(kGrabberWidth) * kGrabberHeight * 3, 0)} {}

bool PictureFileDriver::Connect() {
  connected_ = true;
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

bool PictureFileDriver::Load(const std::string& path, QWidget* parent) {
  try {
    frame_.bytes = ReadPictureBottomUp(path, kGrabberWidth, kGrabberHeight);
    path_ = path;
    return true;
  } catch (const FileError& e) {
    if (report_)
      report_(parent, QStringLiteral("could not read the picture\n") + QString::fromStdString(e.what()));
    return false;
  }
}

void PictureFileDriver::SourceDialog(QWidget* parent) {
  const QString start = path_.empty() ? QString() : QFileInfo(QString::fromStdString(path_)).absolutePath();
  const QString chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Picture file"), start,
                                                      PictureFileFilter(), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
  if (!chosen.isEmpty()) Load(QFile::encodeName(chosen).toStdString(), parent);
}

}  // namespace morvane::platform
