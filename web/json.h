#pragma once
// The few JSON and base64 texts the page's API writes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "web/station_feed.h"

namespace morvane::web {

std::string JsonString(const std::string& text);
std::string JsonNumber(std::optional<double> value, int decimals);
std::string Base64(const uint8_t* bytes, size_t n);
std::string StatusJson(const StationStatus& s);
std::string PictureJson(const PictureRecord& r);
std::string StationJson(const StationRow& r);
std::string StationsJson(const std::vector<StationRow>& rows);

}  // namespace morvane::web
