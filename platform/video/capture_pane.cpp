/*
 * Pulls frames from at most one connected driver on a timer. Each tick turns the new frame into an
 * upright image for painting, then passes the raw bytes to the frame callback. Pictures move only
 * once DriverConnect has succeeded and SetPreview has started the timer, in either order; with no
 * driver connected a tick does nothing.
 */
#include "platform/video/capture_pane.h"

#include <QPaintEvent>
#include <QPainter>
#include <utility>

namespace morvane::platform {

CapturePane::CapturePane(QWidget* parent, std::vector<CaptureDriver*> drivers)
    : QWidget(parent), drivers_(std::move(drivers)) {
  setObjectName(QStringLiteral("Capture Window"));
  // Qt no longer clears the background, so paintEvent must cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setGeometry(0, 0, 320, 240);
  timer_.setInterval(200);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  show();
}

CapturePane::~CapturePane() {
  timer_.stop();
  if (connected_) connected_->Disconnect();
}

CaptureDriver* CapturePane::driver(int index) const {
  if (index < 0 || index >= static_cast<int>(drivers_.size())) return nullptr;
  return drivers_[static_cast<size_t>(index)];
}

bool CapturePane::DriverConnect(int index) {
  // The old driver is let go before the index is checked, so a failed or out-of-range request
  // leaves none connected.
  if (connected_) connected_->Disconnect();
  connected_ = nullptr;
  CaptureDriver* d = driver(index);
  if (d && d->Connect()) connected_ = d;
  return connected_ != nullptr;
}

CaptureDriverCaps CapturePane::DriverGetCaps() const {
  return connected_ ? connected_->Caps() : CaptureDriverCaps{};
}

CaptureStatus CapturePane::GetStatus() const {
  const QSize size = connected_ ? connected_->ImageSize() : QSize(160, 120);
  CaptureStatus status;
  status.uiImageWidth = static_cast<uint32_t>(size.width());
  status.uiImageHeight = static_cast<uint32_t>(size.height());
  status.fLiveWindow = preview_;
  return status;
}

bool CapturePane::DlgVideoFormat() { return connected_ && connected_->FormatDialog(this); }

void CapturePane::DlgVideoSource() {
  if (connected_) connected_->SourceDialog(this);
}

void CapturePane::SetPreview(bool on) {
  preview_ = on;
  if (on)
    timer_.start();
  else
    timer_.stop();
}

// An interval of 0 would fire on every pass of the event loop.
void CapturePane::SetPreviewRate(int period_ms) { timer_.setInterval(period_ms > 0 ? period_ms : 1); }

void CapturePane::Tick() {
  if (!connected_) return;
  // A late tick is followed at once by the next one, as the timer catches
  // up: still no two frames closer than half the preview period.
  if (since_delivered_.isValid() && since_delivered_.elapsed() < timer_.interval() / 2) return;
  const CaptureFrame* frame = connected_->TakeFrame();
  if (!frame || frame->bytes.empty()) return;
  // Bottom row first, blue first, as the frame comes.
  shown_ = QImage(frame->bytes.data(), frame->width, frame->height, frame->width * 3,
                  QImage::Format_BGR888)
               .mirrored(false, true);
  // Draws on the flipped copy only: the callback gets the bytes without the overlay.
  if (overlay_) overlay_(shown_);
  update();
  // Restarted only on delivery, so empty ticks hold nothing back. At 200 ms, a tick 90 ms after a
  // delivery is skipped.
  since_delivered_.start();
  const FrameCallback callback = callback_;  // it may replace itself
  if (callback) callback(frame->bytes.data(), static_cast<uint32_t>(frame->bytes.size()));
}

void CapturePane::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (shown_.isNull()) return;
  // A 640 x 360 frame in a 320 x 240 pane becomes 320 x 180, with 30 black rows above and below.
  const QSize size = shown_.size().scaled(this->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, shown_);
}

}  // namespace morvane::platform
