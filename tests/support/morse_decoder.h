#pragma once
// A small Morse reader for the tests: the tone's envelope against half its
// peak, the keyed runs measured, the unit estimated from the dots.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace morvane::test {

struct MorseRun {
  bool on = false;
  int64_t begin = 0;  // samples
  int64_t end = 0;
  int64_t length() const { return end - begin; }
};

struct MorseReading {
  std::string text;
  std::vector<MorseRun> marks;  // the keyed runs, in order
  double unit = 0.0;            // samples, estimated
  int64_t first_mark = -1;      // sample of the first mark's start, -1 none
  int64_t last_mark_end = -1;   // sample after the last mark
};

// Reads `samples` (8-bit around 128) from `from` on. A tone already on at
// `from` (the last frame) is skipped up to its end.
inline MorseReading ReadMorse(const std::vector<uint8_t>& samples, size_t from = 0) {
  MorseReading r;
  // Envelope: the largest deviation over a window of 2 ms (above a period
  // of the lowest tone).
  constexpr int kWindow = 22;
  std::vector<int> env(samples.size() > from ? samples.size() - from : 0);
  int peak = 0;
  for (size_t i = 0; i < env.size(); ++i) {
    int m = 0;
    // The window reaches back before `from`, so a tone on there is on at once.
    const size_t at = from + i;
    for (size_t k = at >= kWindow ? at - kWindow + 1 : 0; k <= at; ++k)
      m = std::max(m, std::abs(static_cast<int>(samples[k]) - 128));
    env[i] = m;
    peak = std::max(peak, m);
  }
  if (peak < 8) return r;
  const int threshold = peak / 2;
  std::vector<MorseRun> runs;
  for (size_t i = 0; i < env.size(); ++i) {
    const bool on = env[i] >= threshold;
    if (runs.empty() || runs.back().on != on)
      runs.push_back({on, static_cast<int64_t>(i), static_cast<int64_t>(i) + 1});
    else
      runs.back().end = static_cast<int64_t>(i) + 1;
  }
  if (!runs.empty() && runs.front().on && runs.front().begin == 0) runs.erase(runs.begin());
  for (const MorseRun& run : runs)
    if (run.on) r.marks.push_back(run);
  if (r.marks.empty()) return r;
  // The envelope window lengthens every mark by about its width.
  for (MorseRun& m : r.marks) m.end -= kWindow - 1;
  int64_t shortest = r.marks.front().length();
  for (const MorseRun& m : r.marks) shortest = std::min(shortest, m.length());
  // The unit: the mean of the marks shorter than two of the shortest (the dots).
  double sum = 0;
  int dots = 0;
  for (const MorseRun& m : r.marks)
    if (m.length() < 2 * shortest) sum += m.length(), ++dots;
  r.unit = sum / dots;
  static const std::map<std::string, char> kSigns = {
      {".-", 'A'},    {"-...", 'B'},  {"-.-.", 'C'},  {"-..", 'D'},   {".", 'E'},     {"..-.", 'F'},
      {"--.", 'G'},   {"....", 'H'},  {"..", 'I'},    {".---", 'J'},  {"-.-", 'K'},   {".-..", 'L'},
      {"--", 'M'},    {"-.", 'N'},    {"---", 'O'},   {".--.", 'P'},  {"--.-", 'Q'},  {".-.", 'R'},
      {"...", 'S'},   {"-", 'T'},     {"..-", 'U'},   {"...-", 'V'},  {".--", 'W'},   {"-..-", 'X'},
      {"-.--", 'Y'},  {"--..", 'Z'},  {"-----", '0'}, {".----", '1'}, {"..---", '2'}, {"...--", '3'},
      {"....-", '4'}, {".....", '5'}, {"-....", '6'}, {"--...", '7'}, {"---..", '8'}, {"----.", '9'},
      {"-..-.", '/'}, {"-....-", '-'}};
  std::string letter;
  auto flush = [&] {
    if (letter.empty()) return;
    auto it = kSigns.find(letter);
    r.text += it == kSigns.end() ? '?' : it->second;
    letter.clear();
  };
  for (size_t i = 0; i < r.marks.size(); ++i) {
    if (i > 0) {
      const double gap = (r.marks[i].begin - r.marks[i - 1].end) / r.unit;
      if (gap >= 5.0) {
        flush();
        r.text += ' ';
      } else if (gap >= 2.0) {
        flush();
      }
    }
    letter += r.marks[i].length() >= 2 * r.unit ? '-' : '.';
  }
  flush();
  r.first_mark = static_cast<int64_t>(from) + r.marks.front().begin;
  r.last_mark_end = static_cast<int64_t>(from) + r.marks.back().end;
  for (MorseRun& m : r.marks) m.begin += static_cast<int64_t>(from), m.end += static_cast<int64_t>(from);
  return r;
}

}  // namespace morvane::test
