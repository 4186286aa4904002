#include "app/station_settings.h"

#include <sys/stat.h>

#include <QStandardPaths>
#include <QVariant>

#include "platform/files/settings_store.h"

namespace morvane {
namespace {

// Anything larger is not the station's settings: reading it would take the
// memory and the time of the start.
constexpr uint64_t kStationSettingsMaxBytes = 1u << 20;

// On a settings object whose file is left alone: the file and the reason.
constexpr const char* kRefusedProperty = "morvane-refused";

// A name no file can have, as /dev/null is never a folder: Qt finds
// nothing there to read, makes nothing, and refuses every write.
const QString kNoFile = QStringLiteral("/dev/null/station.ini");

}  // namespace

QString StationSettingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/morvane/station.ini");
}

std::unique_ptr<QSettings> OpenStationSettings() {
  // Looked at before Qt opens it: Qt would wait on a FIFO for a writer,
  // read a huge file whole, and save by writing a new file over the name,
  // which for a link is the link itself and for a device its node.
  const platform::SettingsFileCheck check =
      platform::CheckSettingsFile(StationSettingsPath().toStdString(), kStationSettingsMaxBytes);
  if (!check.refused.empty()) {
    auto settings = std::make_unique<QSettings>(kNoFile, QSettings::IniFormat);
    settings->setProperty(kRefusedProperty, QString::fromStdString(check.refused));
    return settings;
  }
  // Through a link, the file it leads to, replaced in its own folder.
  return std::make_unique<QSettings>(QString::fromStdString(check.path), QSettings::IniFormat);
}

std::string StationSettingsRefusal(const QSettings& settings) {
  return settings.property(kRefusedProperty).toString().toStdString();
}

bool StationSettingsExist() {
  const platform::SettingsFileCheck check =
      platform::CheckSettingsFile(StationSettingsPath().toStdString(), kStationSettingsMaxBytes);
  struct stat st {};
  return check.refused.empty() && ::stat(check.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace morvane
