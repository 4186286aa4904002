#pragma once
#include <memory>

#include "platform/video_capture.h"

class QWidget;

namespace morvane {

// The capture layer the program runs with, its windows made in `client`
// (the main window's client area, where the left pane sits at 10, 10).
// nullptr: no capture layer, so no drivers are listed and there is no
// preview.
std::unique_ptr<platform::CaptureSystem> MakeCaptureSystem(QWidget* client);

}  // namespace morvane
