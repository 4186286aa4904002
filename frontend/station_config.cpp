/*
 * Reads the station's settings from an INI file in two steps. ReadIniValues flattens the file into
 * a map of "group/key" texts, and ParseStationConfig turns texts into typed settings through a
 * lookup function, so it does not depend on where they are stored. ReadStationIni joins the two. A
 * value that does not fit leaves its default and adds a line to the caller's problem list, and the
 * remaining keys are still read.
 */
#include "frontend/station_config.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files/settings_store.h"
#include "rx/enhanced_receiver.h"

namespace morvane {
namespace {

// Anything larger is not the station's settings.
constexpr uint64_t kStationIniMaxBytes = 1u << 20;

// A null list means the caller does not want the problems; the defaults apply all the same.
void Note(std::vector<std::string>* problems, const std::string& text) {
  if (problems) problems->push_back(text);
}

// A text of nothing but blanks comes back empty. The carriage return of a CRLF line counts as a
// blank, so such files read the same.
std::string Trimmed(const std::string& text) {
  size_t from = 0, to = text.size();
  while (from < to && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
  while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1]))) --to;
  return text.substr(from, to - from);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A whole number in [low, high], or the fallback with a note.
int32_t Whole(const StationValues& values, const char* key, int32_t low, int32_t high,
              int32_t fallback, std::vector<std::string>* problems) {
  const std::optional<std::string> text = values(key);
  // A missing key is silent, while a key that is present but blank falls through to the note
  // below.
  if (!text) return fallback;
  const std::string t = Trimmed(*text);
  char* end = nullptr;
  // strtol stops at the first character that is not a digit, so "50ms" leaves end at 'm' and is
  // refused. A number too large for long comes back as the limit of long and fails the range test.
  const long value = t.empty() ? 0 : std::strtol(t.c_str(), &end, 10);
  if (!t.empty() && end && *end == '\0' && value >= low && value <= high)
    return static_cast<int32_t>(value);
  Note(problems, "station.ini: " + std::string(key) + " is '" + *text + "', not " +
                     std::to_string(low) + " to " + std::to_string(high));
  return fallback;
}

bool Flag(const StationValues& values, const char* key, std::vector<std::string>* problems) {
  const std::optional<std::string> text = values(key);
  if (!text) return false;
  if (const auto flag = FlagText(*text)) return *flag;
  Note(problems, "station.ini: " + std::string(key) + " is '" + *text + "', not true or false");
  return false;
}

// A value as QSettings writes it: quoted when it holds what INI would
// misread, with \" \\ escapes.
std::string IniValue(const std::string& raw) {
  const std::string t = Trimmed(raw);
  // Quotes are taken off when both are there; a lone quote character is returned as it is.
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return t;
  std::string out;
  for (size_t k = 1; k + 1 < t.size(); ++k) {
    // A backslash gives way to the character after it: "a\"b" in quotes yields a"b. One directly
    // before the closing quote has nothing left to escape and is kept.
    if (t[k] == '\\' && k + 2 < t.size()) ++k;
    out += t[k];
  }
  return out;
}

}  // namespace

std::optional<bool> FlagText(const std::string& text) {
  const std::string t = Lower(Trimmed(text));
  if (t == "true" || t == "1") return true;
  if (t == "false" || t == "0") return false;
  return std::nullopt;
}

StationConfig ParseStationConfig(const StationValues& values, std::vector<std::string>* problems) {
  namespace k = station_keys;
  auto text = [&values](const char* key) { return values(key).value_or(""); };
  StationConfig c;
  c.audio_in = text(k::kInput);
  c.audio_out = text(k::kOutput);
  c.ptt1 = text(k::kPtt1);
  c.ptt2 = text(k::kPtt2);
  c.ptt_delay_ms = Whole(values, k::kPttDelay, 0, kMaxPttDelayMs, 0, problems);
  c.callsign = text(k::kCallsign);
  c.callsign_on_picture = Flag(values, k::kCallsignOnPicture, problems);
  c.picture_text = text(k::kPictureText);
  // An empty corner counts as not set and gets no note, like an empty receiver below.
  if (const std::string corner = text(k::kPictureCorner);
      !corner.empty() && !CornerNamed(corner, c.text_corner))
    Note(problems, "station.ini: " + std::string(k::kPictureCorner) + " is '" + corner +
                       "', not lower-left, lower-right, upper-left or upper-right");
  c.cw_id = Flag(values, k::kCwId, problems);
  c.cw_wpm = Whole(values, k::kCwWpm, kCwMinWpm, kCwMaxWpm, kCwDefaultWpm, problems);
  c.cw_tone_hz = Whole(values, k::kCwTone, kCwMinToneHz, kCwMaxToneHz, kCwDefaultToneHz, problems);
  const std::string receiver = text(k::kReceiver);
  if (const auto kind = ReceiverKindNamed(receiver)) {
    c.receiver = *kind;
  } else if (!receiver.empty()) {
    Note(problems, "station.ini: " + std::string(k::kReceiver) + " is '" + receiver +
                       "', not exact or enhanced");
  }
  c.average_frames = Whole(values, k::kAverage, 1, kMaxAverageFrames, 1, problems);
  // Averaging goes with the enhanced receiver. The count is still read first, so a bad one is
  // noted even when it is then set back to 1.
  if (c.receiver == ReceiverKind::exact) c.average_frames = 1;
  c.squelch_db = Whole(values, k::kSquelch, kSquelchMinDb, kSquelchMaxDb, kSquelchDefaultDb, problems);
  c.mqtt_url = text(k::kMqttUrl);
  c.mqtt_cafile = text(k::kMqttCafile);
  c.mqtt_credentials = text(k::kMqttCredentials);
  return c;
}

std::string StationIniPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  // A relative or empty XDG_CONFIG_HOME is ignored, as the path would otherwise depend on the
  // working directory.
  if (config && config[0] == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home ? home : "") + "/.config";
  }
  return folder + "/morvane/station.ini";
}

std::map<std::string, std::string> ReadIniValues(const std::string& path, std::string* refused) {
  std::map<std::string, std::string> values;
  // Looked at before it is opened: a FIFO would wait for a writer.
  const platform::SettingsFileCheck check = platform::CheckSettingsFile(path, kStationIniMaxBytes);
  if (!check.refused.empty()) {
    if (refused) *refused = check.refused;
    return values;
  }
  // The path that the check returned is opened, not the one passed in.
  std::ifstream in(check.path, std::ios::binary);
  if (!in) return values;  // not there: nothing set up yet
  std::string group;
  for (std::string line; std::getline(in, line);) {
    const std::string t = Trimmed(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      group = Trimmed(t.substr(1, t.size() - 2));
      // QSettings writes ungrouped keys under [General], so they are stored without a prefix;
      // "input" under [sound] becomes "sound/input".
      if (group == "General") group.clear();
      continue;
    }
    // The first '=' separates key and value, so a value such as a URL may hold more of them. When
    // a key is repeated, its last line wins.
    const size_t equals = t.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Trimmed(t.substr(0, equals));
    values[group.empty() ? key : group + "/" + key] = IniValue(t.substr(equals + 1));
  }
  return values;
}

StationConfig ReadStationIni(const std::string& path, std::vector<std::string>* problems,
                             std::map<std::string, std::string>* values_out) {
  std::string refused;
  const std::map<std::string, std::string> values = ReadIniValues(path, &refused);
  // A refused file leaves the map empty, so the result is the defaults plus this note.
  if (!refused.empty()) Note(problems, refused + ": left as it is");
  // The raw map also carries the keys that ParseStationConfig does not look up.
  if (values_out) *values_out = values;
  return ParseStationConfig(
      [&values](const char* key) -> std::optional<std::string> {
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
      },
      problems);
}

}  // namespace morvane
