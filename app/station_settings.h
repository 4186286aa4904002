#pragma once
#include <QSettings>
#include <QString>
#include <memory>

namespace morvane {

// The station's settings, kept between runs: an INI file,
// $XDG_CONFIG_HOME/morvane/station.ini (~/.config when that is not set).
// The path is worked out afresh on every open, so a changed XDG_CONFIG_HOME
// counts.
QString StationSettingsPath();
std::unique_ptr<QSettings> OpenStationSettings();

// Whether the file is there; the program makes none of its own accord.
bool StationSettingsExist();

}  // namespace morvane
