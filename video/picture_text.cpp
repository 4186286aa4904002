/*
 * Turns a template into a short line of text and draws it as white pixels on a black strip in a
 * corner of the picture. Expansion and drawing are separate steps: the caller expands first,
 * because the length of the finished text decides the font, the strip's size and how much is cut.
 * Drawing sends each pixel to a callback, and stamping a frame is that same drawing with a
 * callback that writes into the frame.
 */
#include "video/picture_text.h"

#include <algorithm>
#include <cstdio>

#include "video/callsign_stamp.h"

namespace morvane {
namespace {

// Each number is one row of three pixels, 4 being the left one: the digit 1 is {2, 6, 2, 2, 7}, so
// its second row, 6, lights the left and middle pixels.
constexpr SmallGlyph kSmallDigits[10] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
constexpr SmallGlyph kSmallLetters[26] = {
    {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6}, {3, 4, 4, 4, 3}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7},
    {7, 4, 6, 4, 4}, {3, 4, 5, 5, 3}, {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 2},
    {5, 5, 6, 5, 5}, {4, 4, 4, 4, 7}, {5, 7, 7, 5, 5}, {6, 5, 5, 5, 5}, {2, 5, 5, 5, 2},
    {6, 5, 6, 4, 4}, {2, 5, 5, 6, 3}, {6, 5, 6, 5, 5}, {3, 4, 2, 1, 6}, {7, 2, 2, 2, 2},
    {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5}, {5, 5, 2, 5, 5}, {5, 5, 2, 2, 2},
    {7, 1, 2, 4, 7},
};
constexpr SmallGlyph kSmallSlash = {1, 1, 2, 4, 4};
constexpr SmallGlyph kSmallDash = {0, 0, 7, 0, 0};
constexpr SmallGlyph kSmallColon = {0, 2, 0, 2, 0};
constexpr SmallGlyph kSmallDot = {0, 0, 0, 0, 2};
constexpr SmallGlyph kSmallSpace = {};

// The stamp's 5 x 7 font lacks these two, which the time and date need.
constexpr StampGlyph kColon = {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00};
constexpr StampGlyph kDot = {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C};

// The colon and dot must be caught first, since StampGlyphOf would give a space for them.
const StampGlyph& LargeGlyphOf(char c) {
  if (c == ':') return kColon;
  if (c == '.') return kDot;
  return StampGlyphOf(c);
}

// Indexed by the value of TextCorner, so the order here must follow the enum.
constexpr const char* kCornerNames[kCornerCount] = {"lower-left", "lower-right", "upper-left",
                                                    "upper-right"};

}  // namespace

// The mask keeps a value outside the enum within the table: 5 gives entry 1, "lower-right". It
// works because the count of corners is a power of two.
const char* CornerName(TextCorner corner) { return kCornerNames[static_cast<int>(corner) & 3]; }

// The match is exact, case included; on false, `corner` keeps its earlier value.
bool CornerNamed(const std::string& name, TextCorner& corner) {
  for (int i = 0; i < kCornerCount; ++i)
    if (name == kCornerNames[i]) {
      corner = static_cast<TextCorner>(i);
      return true;
    }
  return false;
}

const SmallGlyph& SmallGlyphOf(char c) {
  if (c >= '0' && c <= '9') return kSmallDigits[c - '0'];
  if (c >= 'A' && c <= 'Z') return kSmallLetters[c - 'A'];
  if (c >= 'a' && c <= 'z') return kSmallLetters[c - 'a'];
  if (c == '/') return kSmallSlash;
  if (c == '-') return kSmallDash;
  if (c == ':') return kSmallColon;
  if (c == '.') return kSmallDot;
  return kSmallSpace;
}

std::string ExpandPictureText(const std::string& text_template, const std::string& callsign,
                              std::time_t utc) {
  std::tm tm{};
  gmtime_r(&utc, &tm);
  char time[32], date[48];
  std::snprintf(time, sizeof time, "%02d:%02d", tm.tm_hour, tm.tm_min);
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::string out;
  // Only the template is scanned, so a percent sign inside the call sign is not expanded. "%%call"
  // becomes "%call", and a cut-off "%ca" at the end is copied as it stands.
  for (size_t i = 0; i < text_template.size();) {
    auto at = [&](const char* word) { return text_template.compare(i, std::char_traits<char>::length(word), word) == 0; };
    if (at("%call")) out += callsign, i += 5;
    else if (at("%time")) out += time, i += 5;
    else if (at("%date")) out += date, i += 5;
    else if (at("%%")) out += '%', i += 2;
    else out += text_template[i++];
  }
  return out;
}

void DrawPictureText(const std::string& text, TextCorner corner, int clear_from_row,
                     const std::function<void(int, int, uint8_t)>& plot) {
  const int length = static_cast<int>(text.size());
  if (length == 0) return;
  // Length counts bytes of the expanded text: 13 still take the large font, 14 the small one, and
  // beyond 19 the end is cut.
  const bool large = length <= kStampMaxLetters;
  const int glyph_width = large ? kStampGlyphWidth : kSmallGlyphWidth;
  const int glyph_height = large ? kStampGlyphHeight : kSmallGlyphHeight;
  const int letters = std::min(length, large ? kStampMaxLetters : kSmallMaxLetters);
  const int width = letters * (glyph_width + 1) + 1;
  const int height = glyph_height + 2;
  const bool lower = corner == TextCorner::lower_left || corner == TextCorner::lower_right;
  const bool right = corner == TextCorner::lower_right || corner == TextCorner::upper_right;
  // The lower bound keeps `top` from going negative: with the large font the strip is 9 rows high,
  // so 50 gives rows 41 to 49, while 5 is raised to 9 and gives rows 0 to 8.
  const int bottom = std::clamp(clear_from_row, height, kTxRows);
  const int top = lower ? bottom - height : 0;
  const int left = right ? kTxColumns - width : 0;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      // One column of paper before each letter and after the last.
      const int i = (c - 1) / (glyph_width + 1);
      // In the large font, column 7 is x 0 of letter 1, and column 6 is x 5, the gap after letter
      // 0. Column 0 gives x -1, which the test of `c` below keeps out of the shift.
      const int x = (c - 1) % (glyph_width + 1);
      const int y = r - 1;
      bool ink = false;
      if (c >= 1 && y >= 0 && y < glyph_height && i < letters && x < glyph_width)
        ink = large ? (LargeGlyphOf(text[i])[y] & (0x10 >> x)) != 0
                    : (SmallGlyphOf(text[i])[y] & (0x4 >> x)) != 0;
      plot(top + r, left + c, ink ? 255 : 0);
    }
}

void StampPictureText(TxFrame& frame, const std::string& text, TextCorner corner,
                      int clear_from_row) {
  DrawPictureText(text, corner, clear_from_row,
                  [&frame](int r, int c, uint8_t v) { frame.at(r, c) = v; });
}

}  // namespace morvane
