#pragma once
#include <QStringList>
#include <optional>

class QCamera;
class QWidget;

namespace morvane::platform {

inline constexpr const char* kScaledFormatText = "160 × 120, scaled";

// The camera's format dialog, modal: "160 × 120, scaled" first, then the
// camera's `formats`; `current` is the one in use (-1 the first). The
// entry chosen (-1 the first) when the user confirms, nothing when not.
std::optional<int> RunCameraFormatDialog(const QStringList& formats, int current,
                                         QWidget* parent);

// The camera's source dialog, modal: the settings Qt reports the camera
// has (exposure compensation, white balance, colour temperature, zoom),
// each changed as soon as it is moved.
void RunCameraSourceDialog(QCamera& camera, QWidget* parent);

}  // namespace morvane::platform
