#pragma once
#include <QSettings>
#include <QString>
#include <memory>
#include <string>

namespace morvane {

// The station's settings, kept between runs: an INI file,
// $XDG_CONFIG_HOME/morvane/station.ini (~/.config when that is not set).
// The path is worked out afresh on every open, so a changed XDG_CONFIG_HOME
// counts.
// Only a regular file of at most 1 MB (through a symbolic link, the file it
// leads to) is read and written; anything else is left as it is, and the
// settings then hold this run's values only.
QString StationSettingsPath();
std::unique_ptr<QSettings> OpenStationSettings();

// Why the file of settings OpenStationSettings gave is left alone: its name
// and the reason; empty when it is read and written.
std::string StationSettingsRefusal(const QSettings& settings);

// Whether the file is there, and used; the program makes none of its own
// accord.
bool StationSettingsExist();

}  // namespace morvane
