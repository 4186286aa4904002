/*
 * Keeps one camera, known by its device id, feeding frames to the capture side, and tries to bring
 * it back when the plugged-in devices change. Connect looks the id up afresh, hands the camera and
 * the feed's sink to the capture session and starts it; Disconnect takes that apart. `wanted_`
 * remembers that a camera should be running, which is what permits such a new try. `chosen_` is
 * the user's format, or empty for the scaled default, and it outlives a reconnect as long as the
 * camera still lists it.
 */
#include "platform/video/camera_driver.h"

#include <QMediaDevices>
#include <utility>

#include "platform/video/camera_dialogs.h"
#include "platform/video/frame_conversion.h"

namespace morvane::platform {

std::vector<CameraFormatInfo> FormatInfos(const QList<QCameraFormat>& formats) {
  std::vector<CameraFormatInfo> infos;
  for (const QCameraFormat& f : formats)
    infos.push_back({f.resolution().width(), f.resolution().height(), f.pixelFormat(),
                     f.minFrameRate(), f.maxFrameRate()});
  return infos;
}

QString FormatText(const CameraFormatInfo& f) {
  // One number when both rates agree or the lower is unknown (0 or less): 30 and 30 give "30", 15
  // and 30 give "15–30".
  const QString rate = qFuzzyCompare(f.min_fps, f.max_fps) || f.min_fps <= 0
                           ? QString::number(f.max_fps)
                           : QStringLiteral("%1–%2").arg(f.min_fps).arg(f.max_fps);
  return QStringLiteral("%1 × %2, %3, %4 fps")
      .arg(f.width)
      .arg(f.height)
      .arg(QVideoFrameFormat::pixelFormatToString(f.pixel_format), rate);
}

int DefaultCameraFormat(const std::vector<CameraFormatInfo>& formats) {
  const auto area = [](const CameraFormatInfo& f) { return int64_t{f.width} * f.height; };
  const auto fits = [](const CameraFormatInfo& f) {
    return f.width >= kGrabberWidth && f.height >= kGrabberHeight;
  };
  int best = -1;
  for (int i = 0; i < static_cast<int>(formats.size()); ++i) {
    const CameraFormatInfo& f = formats[static_cast<size_t>(i)];
    if (best < 0) {
      best = i;
      continue;
    }
    const CameraFormatInfo& b = formats[static_cast<size_t>(best)];
    bool better;
    // A format covering the grabber size beats one that does not, whatever their areas.
    if (fits(f) != fits(b)) {
      better = fits(f);
    } else if (area(f) != area(b)) {
      // Among covering formats the smallest wins, among the rest the largest: 320 × 240 goes
      // before 640 × 480 when both cover.
      better = fits(f) ? area(f) < area(b) : area(f) > area(b);
    } else {
      const bool f_raw = f.pixel_format != QVideoFrameFormat::Format_Jpeg;
      const bool b_raw = b.pixel_format != QVideoFrameFormat::Format_Jpeg;
      // At equal area, raw at 15 fps beats JPEG at 30; the frame rate decides only between two of
      // a kind. A full tie keeps the earlier entry.
      better = f_raw != b_raw ? f_raw : f.max_fps > b.max_fps;
    }
    if (better) best = i;
  }
  return best;
}

namespace {

// The camera with this id among those plugged in now, or a null device.
QCameraDevice FindCamera(const QByteArray& id) {
  for (const QCameraDevice& d : QMediaDevices::videoInputs())
    if (d.id() == id) return d;
  return {};
}

}  // namespace

CameraDriver::CameraDriver(QCameraDevice device) : device_(std::move(device)) {
  QObject::connect(&devices_, &QMediaDevices::videoInputsChanged, &devices_,
                   [this] { CamerasChanged(); });
}

void CameraDriver::CamerasChanged() {
  if (!wanted_ || (camera_ && camera_->isActive())) return;
  // Still the pane's driver: a failed try waits for the next change.
  if (!FindCamera(device_.id()).isNull() && !Connect()) wanted_ = true;
}

CameraDriver::~CameraDriver() { Disconnect(); }

bool CameraDriver::Connect() {
  Disconnect();
  const QCameraDevice found = FindCamera(device_.id());
  if (found.isNull()) return false;
  auto camera = std::make_unique<QCamera>(found);
  if (camera->error() != QCamera::NoError) return false;
  device_ = found;
  formats_ = found.videoFormats();
  if (chosen_ && !formats_.contains(*chosen_)) chosen_.reset();
  camera_ = std::move(camera);
  // A camera that fails or is unplugged later just stops delivering.
  session_.setCamera(camera_.get());
  session_.setVideoSink(feed_.sink());
  // Applied before start, while the camera is inactive, so the format is set without a restart.
  ApplyFormat();
  camera_->start();
  wanted_ = true;
  return true;
}

void CameraDriver::Disconnect() {
  // Cleared even when no camera is held, or a later plug-in would reconnect a driver that was told
  // to stop.
  wanted_ = false;
  if (!camera_) return;
  camera_->stop();
  session_.setVideoSink(nullptr);
  // The session does not own the camera, so it lets go before the camera is destroyed.
  session_.setCamera(nullptr);
  camera_.reset();
  feed_.Drop();
}

CaptureDriverCaps CameraDriver::Caps() const {
  CaptureDriverCaps caps;
  caps.fHasDlgVideoFormat = true;
  caps.fHasDlgVideoSource = true;
  return caps;
}

QSize CameraDriver::ImageSize() const {
  return chosen_ ? chosen_->resolution() : QSize(kGrabberWidth, kGrabberHeight);
}

const CaptureFrame* CameraDriver::TakeFrame() { return camera_ ? feed_.TakeFrame() : nullptr; }

void CameraDriver::ApplyFormat() {
  feed_.SetSize(chosen_ ? QSize() : QSize(kGrabberWidth, kGrabberHeight));
  if (!camera_) return;
  QCameraFormat format;
  if (chosen_) {
    format = *chosen_;
  } else if (const int i = DefaultCameraFormat(FormatInfos(formats_)); i >= 0) {
    format = formats_[i];
  }
  // A running camera is stopped for the change and resumed; an inactive one stays inactive.
  const bool active = camera_->isActive();
  if (active) camera_->stop();
  camera_->setCameraFormat(format);
  if (active) camera_->start();
  feed_.Drop();
}

bool CameraDriver::FormatDialog(QWidget* parent) {
  QStringList entries;
  for (const CameraFormatInfo& f : FormatInfos(formats_)) entries << FormatText(f);
  const int current = chosen_ ? static_cast<int>(formats_.indexOf(*chosen_)) : -1;
  const std::optional<int> picked = RunCameraFormatDialog(entries, current, parent);
  if (!picked) return false;
  if (*picked < 0)
    chosen_.reset();
  else
    chosen_ = formats_[*picked];
  // Without a camera this sets just the feed's size; the choice reaches the camera at the next
  // Connect.
  ApplyFormat();
  return true;
}

void CameraDriver::SourceDialog(QWidget* parent) {
  if (camera_) RunCameraSourceDialog(*camera_, parent);
}

}  // namespace morvane::platform
