#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/options.h"
#include "platform/video/qt_capture_system.h"

class QDateTime;
class QWidget;

namespace morvane {

// The capture layer the program runs with, its windows made in `client`
// (the main window's client area, where the left pane sits at 10, 10):
// the cameras, the test card with the call sign, and the picture file.
// `clock` is the test card's time in UTC; empty: the system clock.
std::unique_ptr<platform::QtCaptureSystem> MakeCaptureSystem(
    QWidget* client, const ProgramOptions& options, std::function<QDateTime()> clock = {});

// The driver the command line chooses once the window is made (the picture
// file for --picture), or nothing: the first one found stays.
std::optional<uint16_t> DriverChosenAtStart(const platform::QtCaptureSystem& system,
                                            const ProgramOptions& options);

}  // namespace morvane
