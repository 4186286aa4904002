/*
 * Moves the station's settings between the settings file behind a QSettings, a StationConfig, and
 * the ProgramOptions of a run. ReadStationConfig fills a StationConfig from the file,
 * ApplySavedStation lays it under the command line's options, and StationInUse turns the result
 * back into a StationConfig for a dialog to show. KeptAfterDialog then merges what was saved,
 * shown and chosen into what WriteStationConfig can store. ApplySavedStation has to run before
 * StationInUse, or the saved values are missing from what is shown.
 */
#include "app/station_config.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include "app/options.h"
#include "app/station_settings.h"
#include "frontend/errors.h"
#include "frontend/ptt_port.h"
#include "rx/enhanced_receiver.h"

namespace morvane {
namespace {

void Note(std::vector<std::string>* problems, const std::string& text) {
  // A null `problems` means the caller does not want the messages, so they are dropped.
  if (problems) problems->push_back(text);
}

}  // namespace

std::string PictureTemplate(const StationConfig& c) {
  if (!c.picture_text.empty()) return c.picture_text;
  return c.callsign_on_picture ? "%call" : "";
}

StationConfig ReadStationConfig(QSettings& s, std::vector<std::string>* problems) {
  return ParseStationConfig(
      [&s](const char* key) -> std::optional<std::string> {
        // An absent key gives nullopt and a key with an empty value gives "", so the parser can
        // tell the two apart.
        if (!s.contains(key)) return std::nullopt;
        return s.value(key).toString().toStdString();
      },
      problems);
}

std::string WriteStationConfig(QSettings& s, const StationConfig& c) {
  namespace k = station_keys;
  auto put = [&s](const char* key, const std::string& text) {
    s.setValue(key, QString::fromStdString(text));
  };
  put(k::kInput, c.audio_in);
  put(k::kOutput, c.audio_out);
  put(k::kPtt1, c.ptt1);
  put(k::kPtt2, c.ptt2);
  s.setValue(k::kPttDelay, c.ptt_delay_ms);
  put(k::kCallsign, c.callsign);
  s.setValue(k::kCallsignOnPicture, c.callsign_on_picture);
  put(k::kPictureText, c.picture_text);
  put(k::kPictureCorner, CornerName(c.text_corner));
  s.setValue(k::kCwId, c.cw_id);
  s.setValue(k::kCwWpm, c.cw_wpm);
  s.setValue(k::kCwTone, c.cw_tone_hz);
  put(k::kReceiver, ReceiverKindName(c.receiver));
  s.setValue(k::kAverage, c.average_frames);
  s.setValue(k::kSquelch, c.squelch_db);
  // Publishing's keys only while it is set: a file of a station that does
  // not publish stays as it was.
  for (const auto& [key, text] : {std::pair{k::kMqttUrl, &c.mqtt_url}, std::pair{k::kMqttCafile, &c.mqtt_cafile},
                                  std::pair{k::kMqttCredentials, &c.mqtt_credentials}}) {
    // Removing the key, rather than skipping it, also clears a value that an earlier save left
    // there.
    if (text->empty()) s.remove(key);
    else put(key, *text);
  }
  if (const std::string refused = StationSettingsRefusal(s); !refused.empty())
    return "the station settings could not be written to " + refused + ": left as it is";
  // setValue changes the settings in memory; sync writes them out, and only after it does status()
  // tell whether the file took them.
  s.sync();
  if (s.status() == QSettings::NoError) return "";
  const std::string file = s.fileName().toStdString();
  return "the station settings could not be written to " + file +
         (s.status() == QSettings::AccessError ? ": no permission, or the folder cannot be made"
                                               : ": the file is not in INI format");
}

StationConfig KeptAfterDialog(const StationConfig& saved, const StationConfig& shown,
                              const StationConfig& chosen) {
  StationConfig kept = saved;
  // Example: squelch is saved as 10 and 20 is given for this run, so 20 is shown. OK with 20
  // untouched keeps 10; changing it to 15 keeps 15.
  auto keep = [](auto& out, const auto& was, const auto& now) {
    if (now != was) out = now;
  };
  keep(kept.audio_in, shown.audio_in, chosen.audio_in);
  keep(kept.audio_out, shown.audio_out, chosen.audio_out);
  keep(kept.ptt1, shown.ptt1, chosen.ptt1);
  keep(kept.ptt2, shown.ptt2, chosen.ptt2);
  keep(kept.ptt_delay_ms, shown.ptt_delay_ms, chosen.ptt_delay_ms);
  keep(kept.callsign, shown.callsign, chosen.callsign);
  keep(kept.callsign_on_picture, shown.callsign_on_picture, chosen.callsign_on_picture);
  keep(kept.picture_text, shown.picture_text, chosen.picture_text);
  keep(kept.text_corner, shown.text_corner, chosen.text_corner);
  keep(kept.cw_id, shown.cw_id, chosen.cw_id);
  keep(kept.cw_wpm, shown.cw_wpm, chosen.cw_wpm);
  keep(kept.cw_tone_hz, shown.cw_tone_hz, chosen.cw_tone_hz);
  keep(kept.squelch_db, shown.squelch_db, chosen.squelch_db);
  keep(kept.mqtt_url, shown.mqtt_url, chosen.mqtt_url);
  keep(kept.mqtt_cafile, shown.mqtt_cafile, chosen.mqtt_cafile);
  keep(kept.mqtt_credentials, shown.mqtt_credentials, chosen.mqtt_credentials);
  // The receiver and its averaging go together.
  if (chosen.receiver != shown.receiver || chosen.average_frames != shown.average_frames) {
    // Changing only the averaging also keeps the shown receiver, even one given for this run, so
    // an average chosen for one receiver is not stored beside another.
    kept.receiver = chosen.receiver;
    kept.average_frames = chosen.average_frames;
  }
  return kept;
}

void ApplySavedStation(ProgramOptions& o, const StationConfig& saved,
                       std::vector<std::string>* problems) {
  auto free = [&o](const char* what) { return o.given.count(what) == 0; };
  // In loopback the device names in the options stay as they are.
  if (!o.loopback) {
    if (free("audio-in")) o.audio_in = saved.audio_in;
    if (free("audio-out")) o.audio_out = saved.audio_out;
  }
  const std::string* addresses[] = {&saved.ptt1, &saved.ptt2};
  for (int port : {1, 2}) {
    const std::string& text = *addresses[port - 1];
    // An empty saved address leaves the port as the options already have it.
    if (text.empty() || !free(port == 1 ? "ptt1" : "ptt2")) continue;
    // Each port has its own try, so a bad address for port 1 is noted and port 2 is still applied.
    try {
      SetPortAddress(o.port_names, port, frontend::ParsePttAddress(port == 1 ? "ptt/com1" : "ptt/com2", text));
    } catch (const frontend::UsageError& e) {
      Note(problems, std::string("station.ini: ") + e.what());
    }
  }
  // An empty saved call sign does not replace the one in the options.
  if (free("callsign") && !saved.callsign.empty()) o.callsign = saved.callsign;
  o.ptt_delay_ms = saved.ptt_delay_ms;
  o.callsign_on_picture = saved.callsign_on_picture;
  o.picture_text = saved.picture_text;
  o.text_corner = saved.text_corner;
  o.cw_id = saved.cw_id;
  o.cw_wpm = saved.cw_wpm;
  o.cw_tone_hz = saved.cw_tone_hz;
  // Giving either option shuts out both saved values, because a saved receiver must not be paired
  // with an averaging it was not saved with, nor the other way round.
  if (free("receiver") && free("average")) {
    o.receiver = saved.receiver;
    o.average_frames = saved.average_frames;
  }
  if (free("squelch")) o.squelch_db = saved.squelch_db;
  o.mqtt_url = saved.mqtt_url;
  o.mqtt_cafile = saved.mqtt_cafile;
  o.mqtt_credentials = saved.mqtt_credentials;
}

StationConfig StationInUse(const ProgramOptions& o) {
  StationConfig c;
  c.audio_in = o.audio_in;
  c.audio_out = o.audio_out;
  // The ports go back to text through PttAddressText, which the dialog's AddressOf uses too, so
  // KeptAfterDialog compares two texts of one spelling.
  c.ptt1 = frontend::PttAddressText(PortAddress(o.port_names, 1));
  c.ptt2 = frontend::PttAddressText(PortAddress(o.port_names, 2));
  c.ptt_delay_ms = o.ptt_delay_ms;
  c.callsign = o.callsign;
  c.callsign_on_picture = o.callsign_on_picture;
  c.picture_text = o.picture_text;
  c.text_corner = o.text_corner;
  c.cw_id = o.cw_id;
  c.cw_wpm = o.cw_wpm;
  c.cw_tone_hz = o.cw_tone_hz;
  c.receiver = o.receiver;
  c.average_frames = o.average_frames;
  c.mqtt_url = o.mqtt_url;
  c.mqtt_cafile = o.mqtt_cafile;
  c.mqtt_credentials = o.mqtt_credentials;
  c.squelch_db = o.squelch_db;
  return c;
}

}  // namespace morvane
