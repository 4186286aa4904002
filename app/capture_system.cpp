#include "app/capture_system.h"

#include "platform/video/qt_capture_system.h"

namespace morvane {

std::unique_ptr<platform::CaptureSystem> MakeCaptureSystem(
    QWidget* client, const ProgramOptions& options, std::function<QDateTime()> clock) {
  platform::VideoSources sources;
  sources.clock = std::move(clock);
  sources.callsign = options.callsign;
  sources.picture = options.picture;
  return std::make_unique<platform::QtCaptureSystem>(client, std::move(sources));
}

std::optional<uint16_t> DriverChosenAtStart(const platform::CaptureSystem& system,
                                            const ProgramOptions& options) {
  const auto* qt = dynamic_cast<const platform::QtCaptureSystem*>(&system);
  if (options.picture.empty() || !qt || qt->picture_index() < 0) return std::nullopt;
  return static_cast<uint16_t>(qt->picture_index());
}

}  // namespace morvane
