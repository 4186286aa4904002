/*
 * Builds the capture layer from the program options and tells the start-up code which driver, if
 * any, to select in it.
 */
#include "app/capture_system.h"

namespace morvane {

std::unique_ptr<platform::QtCaptureSystem> MakeCaptureSystem(
    QWidget* client, const ProgramOptions& options, std::function<QDateTime()> clock) {
  platform::VideoSources sources;
  sources.clock = std::move(clock);
  sources.callsign = options.callsign;
  sources.picture = options.picture;
  return std::make_unique<platform::QtCaptureSystem>(client, std::move(sources));
}

std::optional<uint16_t> DriverChosenAtStart(const platform::QtCaptureSystem& system,
                                            const ProgramOptions& options) {
  // A negative index must be caught here: the cast below would turn -1 into 65535.
  if (options.picture.empty() || system.picture_index() < 0) return std::nullopt;
  return static_cast<uint16_t>(system.picture_index());
}

}  // namespace morvane
