/*
 * Lists up to kDriverCount capture drivers once, at construction, and makes the panes that show
 * them. drivers_ owns the drivers; a pane gets plain pointers to them in the same order, so an
 * index from DriverDescription names the same entry in both lists. CreateCaptureWindow returns a
 * PaneWindow that passes calls on to its pane. Both it and pane_ hold the pane by QPointer, which
 * turns null when the pane is deleted, whoever does it.
 */
#include "platform/video/qt_capture_system.h"

#include <QMediaDevices>
#include <QMessageBox>
#include <utility>

#include "platform/video/camera_driver.h"
#include "platform/video/picture_driver.h"

namespace morvane::platform {
namespace {

// The capture window over a pane; the pane goes with it (or before it,
// with the main window).
class PaneWindow : public CaptureWindow {
 public:
  explicit PaneWindow(CapturePane* pane) : pane_(pane) {}
  // Null when the main window has deleted the pane already, and deleting null does nothing.
  ~PaneWindow() override { delete pane_.data(); }

  void SetFrameCallback(FrameCallback callback) override {
    if (pane_) pane_->SetFrameCallback(std::move(callback));
  }
  void ClearVideoStreamCallback() override {}
  bool DriverConnect(int index) override { return pane_ && pane_->DriverConnect(index); }
  CaptureDriverCaps DriverGetCaps() override {
    return pane_ ? pane_->DriverGetCaps() : CaptureDriverCaps{};
  }
  CaptureStatus GetStatus() override { return pane_ ? pane_->GetStatus() : CaptureStatus{}; }
  bool DlgVideoFormat() override { return pane_ && pane_->DlgVideoFormat(); }
  void DlgVideoSource() override {
    if (pane_) pane_->DlgVideoSource();
  }
  void DlgVideoDisplay() override {}  // no driver has one
  void SetPreview(bool on) override {
    if (pane_) pane_->SetPreview(on);
  }
  void SetOverlay(bool) override {}  // no driver has one
  void SetPreviewRate(int period_ms) override {
    if (pane_) pane_->SetPreviewRate(period_ms);
  }
  void Move(int x, int y, int width, int height) override {
    if (pane_) pane_->setGeometry(x, y, width, height);
  }
  void Resize(int width, int height) override {
    if (pane_) pane_->resize(width, height);
  }

 private:
  QPointer<CapturePane> pane_;
};

}  // namespace

// The order of the pushes is the drivers' numbering. One camera gives camera 0, test card 1,
// picture file 2; three cameras leave room for the test card at 3 and none for the picture file,
// so picture_index_ stays -1 and picture_driver_ null.
QtCaptureSystem::QtCaptureSystem(QWidget* client, VideoSources sources) : client_(client) {
  const QList<QCameraDevice> cameras =
      sources.cameras ? sources.cameras() : QMediaDevices::videoInputs();
  for (const QCameraDevice& camera : cameras) {
    if (static_cast<int>(drivers_.size()) == kDriverCount) break;
    drivers_.push_back({camera.description().toStdString(), std::make_unique<CameraDriver>(camera)});
  }
  if (drivers_.size() < kDriverCount) {
    auto card = std::make_unique<TestCardDriver>(QString::fromStdString(sources.callsign),
                                                 std::move(sources.clock));
    // Taken before the move; the driver stays at its address on the heap when drivers_ grows.
    test_card_ = card.get();
    drivers_.push_back({kTestCardName, std::move(card)});
  }
  if (drivers_.size() < kDriverCount) {
    auto report = std::move(sources.report);
    if (!report)
      report = [](QWidget* owner, const QString& text) {
        QMessageBox::warning(owner, QStringLiteral("error"), text);
      };
    picture_index_ = static_cast<int>(drivers_.size());
    auto picture = std::make_unique<PictureFileDriver>(client_, std::move(sources.picture), std::move(report));
    picture_driver_ = picture.get();
    drivers_.push_back({kPictureFileName, std::move(picture)});
  }
}

// The pane goes first because it was given plain pointers to the drivers, which are destroyed with
// the members after this body.
QtCaptureSystem::~QtCaptureSystem() { delete pane_.data(); }

bool QtCaptureSystem::test_card_connected() const {
  // Without the test_card_ check, a null connected() would equal a test card that had no room in
  // the list.
  return pane_ && test_card_ && pane_->connected() == test_card_;
}

void QtCaptureSystem::SetPreviewOverlay(std::function<void(QImage&)> overlay) {
  overlay_ = std::move(overlay);
  if (pane_) pane_->SetOverlay(overlay_);
}

void QtCaptureSystem::SetCallsign(const std::string& callsign) {
  if (test_card_) test_card_->set_callsign(QString::fromStdString(callsign));
}

std::optional<std::string> QtCaptureSystem::DriverDescription(int index) {
  if (index < 0 || index >= driver_count()) return std::nullopt;
  return drivers_[static_cast<size_t>(index)].name;
}

std::unique_ptr<CaptureWindow> QtCaptureSystem::CreateCaptureWindow(WindowHandle /*parent*/) {
  if (!client_) return nullptr;
  std::vector<CaptureDriver*> drivers;
  for (const Entry& e : drivers_) drivers.push_back(e.driver.get());
  auto* pane = new CapturePane(client_, std::move(drivers));
  pane_ = pane;
  if (overlay_) pane->SetOverlay(overlay_);
  return std::make_unique<PaneWindow>(pane);
}

}  // namespace morvane::platform
