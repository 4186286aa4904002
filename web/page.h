#pragma once
// The page's files, built into the program, in English or Russian.
#include <string>

#include "web/station_feed.h"

namespace morvane::web {

// Whether the browser's Accept-Language puts Russian before English.
bool PrefersRussian(const std::string& accept_language);

// "/": the live picture, the waterfall, the status and the gallery; the
// gallery of every station's: a row per station and their pictures.
std::string IndexPage(bool russian, bool gallery = false);

// A saved picture's own page with its figures.
std::string PicturePage(const PictureRecord& record, bool russian);

}  // namespace morvane::web
