#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "common/tx_frame.h"

namespace morvane {

// The call sign as it goes on the sent picture: white letters of a 5 x 7
// pixel font on a black strip in the lower left corner, one column between
// letters and a pixel of black around them, legible at 80 x 60. Letters,
// digits, '/' and '-'; lower case as upper case, anything else a space; as
// many as fit (13).
inline constexpr int kStampGlyphWidth = 5;
inline constexpr int kStampGlyphHeight = 7;
inline constexpr int kStampMaxLetters = (kTxColumns - 1) / (kStampGlyphWidth + 1);

// Rows top first; bit 4 the left column. A space for anything without a glyph.
using StampGlyph = std::array<uint8_t, kStampGlyphHeight>;
const StampGlyph& StampGlyphOf(char c);

void StampCallsign(TxFrame& frame, const std::string& callsign);

}  // namespace morvane
