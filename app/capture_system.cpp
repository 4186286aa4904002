#include "app/capture_system.h"

namespace morvane {

std::unique_ptr<platform::CaptureSystem> MakeCaptureSystem(QWidget* /*client*/) { return nullptr; }

}  // namespace morvane
