#pragma once
#include <QCameraDevice>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/video/capture_driver.h"
#include "platform/video/capture_pane.h"
#include "platform/video/picture_driver.h"
#include "platform/video/test_card.h"
#include "platform/video_capture.h"

class QWidget;

namespace morvane::platform {

inline constexpr const char* kTestCardName = "Test card";
inline constexpr const char* kPictureFileName = "Picture file";

struct VideoSources {
  std::string callsign;  // on the test card
  std::string picture;   // the picture file's first picture; empty: none
  // The cameras present; empty: Qt Multimedia's.
  std::function<QList<QCameraDevice>()> cameras;
  TestCardDriver::Clock clock;  // empty: the system clock
  // Says that a picture could not be read; empty: a message box.
  std::function<void(QWidget* owner, const QString& text)> report;
};

// The capture drivers, listed once: the cameras, then the test card, then
// the picture file, cut at four. Capture windows are panes in `client`.
class QtCaptureSystem : public CaptureSystem {
 public:
  QtCaptureSystem(QWidget* client, VideoSources sources);
  ~QtCaptureSystem() override;

  std::optional<std::string> DriverDescription(int index) override;
  std::unique_ptr<CaptureWindow> CreateCaptureWindow(WindowHandle parent) override;

  int driver_count() const { return static_cast<int>(drivers_.size()); }
  // The picture file's index, or -1 when the list has no room for it.
  int picture_index() const { return picture_index_; }
  PictureFileDriver* picture_driver() const { return picture_driver_; }
  // The test card's call sign from its next frame on.
  void SetCallsign(const std::string& callsign);
  // Whether the test card is the connected driver.
  bool test_card_connected() const;
  // For the capture window's pane, now and when it is made (see CapturePane).
  void SetPreviewOverlay(std::function<void(QImage&)> overlay);
  // The pane of the capture window, while there is one.
  CapturePane* pane() const { return pane_; }

 private:
  struct Entry {
    std::string name;
    std::unique_ptr<CaptureDriver> driver;
  };
  QWidget* client_;
  std::vector<Entry> drivers_;
  int picture_index_ = -1;
  PictureFileDriver* picture_driver_ = nullptr;  // in drivers_, when it has room
  TestCardDriver* test_card_ = nullptr;  // in drivers_, when it has room
  QPointer<CapturePane> pane_;
  std::function<void(QImage&)> overlay_;
};

}  // namespace morvane::platform
