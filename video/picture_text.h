#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "common/tx_frame.h"

namespace morvane {

// Text on the sent picture: a template line in a corner the operator picks,
// white on a black strip. The 5 x 7 font of the call-sign stamp while the
// line fits it (13 characters), else a 3 x 5 font made for 80 x 60 that
// takes 19: at that size a picture's own letters are two or three pixels
// high, so only a font drawn pixel by pixel for it stays legible.
enum class TextCorner : int32_t { lower_left = 0, lower_right = 1, upper_left = 2, upper_right = 3 };
inline constexpr int kCornerCount = 4;
// "lower-left" ...; the names station.ini keeps.
const char* CornerName(TextCorner corner);
bool CornerNamed(const std::string& name, TextCorner& corner);

inline constexpr int kSmallGlyphWidth = 3;
inline constexpr int kSmallGlyphHeight = 5;
inline constexpr int kSmallMaxLetters = (kTxColumns - 1) / (kSmallGlyphWidth + 1);  // 19
// Rows top first; bit 2 the left column.
using SmallGlyph = std::array<uint8_t, kSmallGlyphHeight>;
const SmallGlyph& SmallGlyphOf(char c);
// The characters both fonts draw (apart from the space).
inline constexpr const char* kPictureTextCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-:.";

// %call the call sign, %time the UTC time HH:MM, %date the UTC date
// YYYY-MM-DD, %% a percent sign; anything else as it stands.
std::string ExpandPictureText(const std::string& text_template, const std::string& callsign,
                              std::time_t utc);

// The strip and its letters, pixel by pixel (row, column, gray), as they go on
// the picture. A lower corner's strip ends above `clear_from_row`: the rows
// from there down show the source's own text (the test card's clock).
void DrawPictureText(const std::string& text, TextCorner corner, int clear_from_row,
                     const std::function<void(int row, int column, uint8_t gray)>& plot);
void StampPictureText(TxFrame& frame, const std::string& text, TextCorner corner,
                      int clear_from_row = kTxRows);

}  // namespace morvane
