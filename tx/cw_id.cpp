/*
 * Turns text into keyed Morse audio in two stages: Reset lays out each dot and dash as a span of
 * samples, and Process walks along the spans and makes the tone. The position, current span and
 * phase carry over between calls, so blocks of any size join without a seam. The speed must be set
 * before Reset, which fixes the spans; tone and amplitude are read at each Process.
 */
#include "tx/cw_id.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane {
namespace {

constexpr const char* kLetters[26] = {
    ".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",   ".---", "-.-",  ".-..", "--",
    "-.",   "---",  ".--.", "--.-", ".-.", "...",  "-",    "..-",  "...-", ".--",  "-..-", "-.--", "--.."};
constexpr const char* kDigits[10] = {"-----", ".----", "..---", "...--", "....-",
                                     ".....", "-....", "--...", "---..", "----."};

constexpr double kRate = 11025.0;

}  // namespace

std::string MorseOf(char c) {
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  if (c == '/') return "-..-.";
  if (c == '-') return "-....-";
  if (c == '?') return "..--..";
  if (c == '.') return ".-.-.-";
  return "";
}

void CwKeyer::Reset(const std::string& text) {
  marks.clear();
  next = 0;
  mark = 0;
  phase = 0.0;
  // Samples per unit, not whole in general: 661.5 at 20 WPM. The first element then starts at 7 *
  // 661.5, rounded to 4631, and a dot ends at 5292.
  const double unit = kRate * 1.2 / wpm;
  // Unit boundaries are rounded from the exact time, so a long ID keeps its speed.
  auto at = [unit](int64_t units) { return static_cast<int64_t>(std::llround(units * unit)); };
  int64_t units = kCwLeadUnits;
  bool letter_before = false;
  for (char c : text) {
    if (c == ' ') {
      // Only the first space after a letter widens the gap; leading and repeated spaces add
      // nothing.
      if (letter_before) units += 4;  // 3 after the letter already counted
      letter_before = false;
      continue;
    }
    const std::string code = MorseOf(c);
    // A character without a sign adds no gap either: "A#B" is timed as "AB".
    if (code.empty()) continue;
    for (size_t i = 0; i < code.size(); ++i) {
      const int64_t length = code[i] == '-' ? 3 : 1;
      marks.emplace_back(at(units), at(units + length));
      units += length + (i + 1 < code.size() ? 1 : 0);
    }
    units += 3;
    letter_before = true;
  }
  // The last letter's gap is dropped, but half an edge (28 samples) is added so the final fall
  // completes. No marks means no samples, not even the lead.
  total = marks.empty() ? 0 : marks.back().second + (kCwEdgeSamples + 1) / 2;
}

int32_t CwKeyer::Process(uint8_t* out, int32_t n) {
  const double step = 2.0 * std::numbers::pi * tone_hz / kRate;
  constexpr int64_t kHalf = kCwEdgeSamples / 2;
  int32_t made = 0;
  for (; made < n && next < total; ++made, ++next) {
    // An edge is centred on the unit boundary: the element is as long as
    // its units at half amplitude.
    while (mark < marks.size() && next >= marks[mark].second + kHalf) ++mark;
    double envelope = 0.0;
    if (mark < marks.size() && next >= marks[mark].first - kHalf) {
      // Taken at the middle of the sample. For a span from 1000, sample 973 has rise 1/55 and
      // sample 1000 has 28/55, about half amplitude.
      const double t = static_cast<double>(next) + 0.5;
      const double rise = (t - (marks[mark].first - kCwEdgeSamples / 2.0)) / kCwEdgeSamples;
      const double fall = ((marks[mark].second + kCwEdgeSamples / 2.0) - t) / kCwEdgeSamples;
      // The nearer edge decides; 1.0 keeps the tone flat between them.
      const double u = std::min({rise, fall, 1.0});
      envelope = 0.5 - 0.5 * std::cos(std::numbers::pi * u);
      phase += step;
      if (phase > 2.0 * std::numbers::pi) phase -= 2.0 * std::numbers::pi;
    } else {
      phase = 0.0;  // each element starts on the same phase
    }
    // At amplitude 100 the samples stay within 28 to 228.
    out[made] = static_cast<uint8_t>(std::lround(128.0 + amplitude * envelope * std::sin(phase)));
  }
  return made;
}

std::vector<uint8_t> CwIdSamples(const std::string& text, int32_t wpm, int32_t tone_hz) {
  CwKeyer keyer;
  keyer.wpm = wpm;
  keyer.tone_hz = tone_hz;
  keyer.Reset(text);
  std::vector<uint8_t> samples(static_cast<size_t>(keyer.total));
  keyer.Process(samples.data(), static_cast<int32_t>(samples.size()));
  return samples;
}

}  // namespace morvane
