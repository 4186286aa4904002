#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

// The call sign in Morse after the last frame, with the radio still keyed.
// PARIS timing: a word is 50 units, a unit 1.2 s / WPM; a dot is one unit,
// a dash three, one unit between the elements of a letter, three between
// letters, seven between words. The tone rises and falls on raised-cosine
// edges of about 5 ms, so the keying does not click. 8-bit samples at
// 11025 Hz around 128, as the frames.
inline constexpr int32_t kCwMinWpm = 15;
inline constexpr int32_t kCwMaxWpm = 30;
inline constexpr int32_t kCwDefaultWpm = 20;
inline constexpr int32_t kCwMinToneHz = 800;
inline constexpr int32_t kCwMaxToneHz = 2300;
inline constexpr int32_t kCwDefaultToneHz = 1500;
inline constexpr int32_t kCwEdgeSamples = 55;  // 5 ms, centred on the unit boundary
// Silence before the first element, in units, so the ID stands apart from
// the last frame's tone.
inline constexpr int32_t kCwLeadUnits = 7;

// ".-" for 'A'; lower case as upper case; empty for a character Morse has
// no sign for (it is left out).
std::string MorseOf(char c);

// Morse in the text's characters that have a sign; a space is a word gap.
// Call Reset with the text, then Process block after block until it
// returns fewer samples than asked.
struct CwKeyer {
  int32_t wpm = kCwDefaultWpm;
  int32_t tone_hz = kCwDefaultToneHz;
  double amplitude = 100.0;  // as the frames'

  // Keyed spans in samples from the start, [begin, end); built by Reset.
  std::vector<std::pair<int64_t, int64_t>> marks;
  int64_t total = 0;  // samples in all, the lead and the last element included
  int64_t next = 0;   // the next sample to make
  size_t mark = 0;    // the first span not yet over
  double phase = 0.0;

  void Reset(const std::string& text);
  // Up to n samples into out; returns how many (0 once done).
  int32_t Process(uint8_t* out, int32_t n);
  bool done() const { return next >= total; }
};

// The whole ID at once, as encode appends it.
std::vector<uint8_t> CwIdSamples(const std::string& text, int32_t wpm, int32_t tone_hz);

}  // namespace morvane
