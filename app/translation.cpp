/*
 * Settles which language the window uses and switches the running application to it. An explicit
 * choice comes first, then the one kept in the station settings, then the desktop's locale
 * variables. English is a translator hung on the application object, Russian is its absence, so
 * the application itself holds the state. Tr looks a text up at the moment of the call, so a
 * string fetched before a switch keeps its old language.
 */
#include "app/translation.h"

#include <QCoreApplication>
#include <QTranslator>

#include "app/station_settings.h"
#include "frontend/station_config.h"

namespace morvane {
namespace {

// The one context of the program's texts (see MORVANE_TEXT).
constexpr const char* kContext = "morvane";
const QString kLanguageKey = QString::fromLatin1(station_keys::kLanguage);
const QString kTranslatorName = QStringLiteral("morvane-translation");

}  // namespace

std::optional<Language> LanguageNamed(const std::string& name) {
  if (name == "ru") return Language::russian;
  if (name == "en") return Language::english;
  return std::nullopt;
}

const char* LanguageName(Language language) { return language == Language::russian ? "ru" : "en"; }

Language DesktopLanguage(const std::function<const char*(const char*)>& env) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = env(name); v && *v) {
      locale = v;
      break;
    }
  // Leaves the bare language: "en_US.UTF-8" gives "en" and "C.UTF-8" gives "C". With no separator
  // the search returns npos and the whole string stays.
  const std::string language = locale.substr(0, locale.find_first_of("_.@"));
  if (language.empty() || language == "C" || language == "POSIX" || language == "ru")
    return Language::russian;
  return Language::english;
}

Language WindowLanguage(const std::optional<Language>& chosen,
                        const std::function<const char*(const char*)>& env, std::string* warning) {
  const bool remembered = StationSettingsExist();
  if (chosen) {
    if (remembered) {
      const auto settings = OpenStationSettings();
      settings->setValue(kLanguageKey, QString::fromUtf8(LanguageName(*chosen)));
      // Writes now instead of later, so that the status read below tells of this very write.
      settings->sync();
      if (const std::string refused = StationSettingsRefusal(*settings); !refused.empty()) {
        if (warning) *warning = "the language is not remembered: " + refused;
      } else if (settings->status() != QSettings::NoError && warning)
        *warning = "the language is not remembered: " + settings->fileName().toStdString() +
                   (settings->status() == QSettings::AccessError ? " cannot be written"
                                                                 : " is not an INI file");
    }
    return *chosen;
  }
  // A missing or unknown stored name gives no language and falls through to the desktop's.
  if (remembered)
    if (const auto stored =
            LanguageNamed(OpenStationSettings()->value(kLanguageKey).toString().toStdString()))
      return *stored;
  return DesktopLanguage(env);
}

bool InstallLanguage(Language language) {
  QCoreApplication* app = QCoreApplication::instance();
  // One translator, a child of the application.
  auto* translator = app->findChild<QTranslator*>(kTranslatorName, Qt::FindDirectChildrenOnly);
  if (language == Language::russian) {
    // Null when English is not installed; the delete then does nothing.
    delete translator;  // takes itself out of the application
    return true;
  }
  if (translator) return true;
  translator = new QTranslator(app);
  translator->setObjectName(kTranslatorName);
  if (!translator->load(QStringLiteral(":/i18n/morvane_en.qm")) ||
      !QCoreApplication::installTranslator(translator)) {
    // A translator left behind would be found by name on the next call, which would then report
    // success with nothing loaded.
    delete translator;
    return false;
  }
  return true;
}

QString Tr(const char* source) { return QCoreApplication::translate(kContext, source); }
QString Tr(const std::string& source) { return Tr(source.c_str()); }

}  // namespace morvane
