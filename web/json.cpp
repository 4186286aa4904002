/*
 * Builds the JSON and base64 strings by plain concatenation, without a JSON library. The record
 * functions write their keys by hand and pass texts through JsonString and measurements through
 * JsonNumber, so escaping and the null rule live in those two places. The page's scripts read
 * these keys by name, so a key renamed here must be renamed there too.
 */
#include "web/json.h"

#include <cmath>
#include <cstdio>

namespace morvane::web {

// Bytes are read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and pass the
// control-character test; they are copied unchanged.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonNumber(std::optional<double> value, int decimals) {
  // JSON has no NaN or infinity, so both become null like an absent value.
  if (!value || !std::isfinite(*value)) return "null";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

std::string Base64(const uint8_t* bytes, size_t n) {
  static const char* const kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // A started group of three bytes takes four characters: n = 4 gives (4 + 2) / 3 * 4 = 8.
  out.reserve((n + 2) / 3 * 4);
  for (size_t k = 0; k < n; k += 3) {
    // Bytes past the end count as zero and their digits become '=': the single byte 0x4D gives v =
    // 0x4D0000, digits 19 and 16, so TQ==.
    const uint32_t v = (uint32_t{bytes[k]} << 16) | (k + 1 < n ? uint32_t{bytes[k + 1]} << 8 : 0) |
                       (k + 2 < n ? uint32_t{bytes[k + 2]} : 0);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += k + 1 < n ? kDigits[(v >> 6) & 63] : '=';
    out += k + 2 < n ? kDigits[v & 63] : '=';
  }
  return out;
}

std::string StatusJson(const StationStatus& s) {
  return "{\"state\":" + JsonString(s.state) + ",\"input\":" + JsonString(s.input) +
         ",\"receiver\":" + JsonString(s.receiver) + ",\"frames\":" + std::to_string(s.frames) +
         ",\"reception_frames\":" + std::to_string(s.reception_frames) +
         ",\"syncs_of_10\":" + std::to_string(s.syncs_of_10) +
         ",\"level_dbfs\":" + JsonNumber(s.level_dbfs, 1) + ",\"snr_db\":" + JsonNumber(s.snr_db, 1) +
         ",\"offset_hz\":" + JsonNumber(s.offset_hz, 1) +
         ",\"offset_spread_hz\":" + JsonNumber(s.offset_spread_hz, 1) +
         ",\"clock_ppm\":" + JsonNumber(s.clock_ppm, 0) +
         ",\"clock_spread_ppm\":" + JsonNumber(s.clock_spread_ppm, 0) +
         ",\"callsign\":" + JsonString(s.callsign) + ",\"version\":" + JsonString(s.version) +
         ",\"since_utc\":" + JsonString(s.since_utc) + "}";
}

std::string PictureJson(const PictureRecord& r) {
  return "{\"name\":" + JsonString(r.name) + ",\"utc\":" + JsonString(r.utc) +
         ",\"receiver\":" + JsonString(r.receiver) + ",\"frames\":" + std::to_string(r.frames) +
         ",\"snr_db\":" + JsonNumber(r.snr_db, 1) + ",\"offset_hz\":" + JsonNumber(r.offset_hz, 1) +
         ",\"bytes\":" + std::to_string(r.bytes) +
         (r.station.empty() ? "" : ",\"station\":" + JsonString(r.station)) + "}";
}

std::string StationJson(const StationRow& r) {
  return "{\"callsign\":" + JsonString(r.callsign) + ",\"state\":" + JsonString(r.state) +
         ",\"last_heard_utc\":" + JsonString(r.last_heard_utc) +
         ",\"last_picture\":" + JsonString(r.last_picture) + "}";
}

std::string StationsJson(const std::vector<StationRow>& rows) {
  std::string json = "[";
  for (const StationRow& r : rows) {
    // More than the opening bracket means a row is already in; no rows give [].
    if (json.size() > 1) json += ",";
    json += StationJson(r);
  }
  return json + "]";
}

}  // namespace morvane::web
