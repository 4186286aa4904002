#pragma once
// The window's language. Its texts are Russian in the tables and in what
// the window shows by default; English comes from the translation compiled
// into the program (translations/morvane_en.ts, context "morvane").
//
// A new text of the window: write it in Russian as MORVANE_TEXT("...") in a
// table (app/resources.h) or as Tr(MORVANE_TEXT("...")) where it is shown,
// then build update_translations and translate it in morvane_en.ts.
#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace morvane {

enum class Language { russian, english };

// "ru" or "en".
std::optional<Language> LanguageNamed(const std::string& name);
const char* LanguageName(Language language);

// The desktop's language from LC_ALL, else LC_MESSAGES, else LANG (the
// first one set and not empty): Russian for a Russian locale, for C and
// POSIX and when none is set; English for any other.
Language DesktopLanguage(const std::function<const char*(const char*)>& env);

// The language the window takes: `chosen` (--language) when given, which
// the station settings then remember if they exist; else the one they
// remember (ui/language); else the desktop's. When the settings cannot
// keep the choice, `warning` (if given) says so, naming the file.
Language WindowLanguage(const std::optional<Language>& chosen,
                        const std::function<const char*(const char*)>& env,
                        std::string* warning = nullptr);

// Puts the language into the running application: English installs the
// translation, Russian takes it out again. False if the translation could
// not be loaded (the window then stays Russian).
bool InstallLanguage(Language language);

// A text of the window in its language, from its Russian source text (a
// text that has no translation shows as it is).
QString Tr(const char* source);
QString Tr(const std::string& source);

}  // namespace morvane
