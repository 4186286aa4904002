/*
 * Locates, opens and looks for the station's INI file; opening and looking both ask
 * StationSettingsPath, so they mean the same file.
 */
#include "app/station_settings.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace morvane {

QString StationSettingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/morvane/station.ini");
}

std::unique_ptr<QSettings> OpenStationSettings() {
  return std::make_unique<QSettings>(StationSettingsPath(), QSettings::IniFormat);
}

bool StationSettingsExist() { return QFileInfo(StationSettingsPath()).isFile(); }

}  // namespace morvane
