#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane::dsp {

// The tone of a stretch of captured bytes near a guess: mixed down to the
// guess, low-passed around it, and the angle of the sum of the products
// of each sample with one a few before. Noise in the band of the front end
// (centred between the sync and the white tones) pulls a tone read there
// toward the band's middle; here the noise's band is centred on the
// guess, so it pulls only toward the guess and a loop that follows the
// reading settles on the tone itself.
class ToneMeter {
 public:
  static constexpr int kTaps = 25;
  static constexpr int kHalf = (kTaps - 1) / 2;
  static constexpr double kEdgeHz = 600.0;  // passes the tone, stops its mirror image
  // Each sample against the one kLag before: the phase turns kLag times as
  // far against the same noise, and the band's noise is hardly correlated
  // so far apart, so it hardly pulls the reading toward the guess; read
  // alike within +-pi / kLag radians a sample (1380 Hz), wider than the band.
  static constexpr int kLag = 4;
  // And against the one kFarLag before, about the first reading: finer
  // again in noise, but it follows a fading tone's wobble, so it is for
  // showing the tuning, not for following it.
  static constexpr int kFarLag = 16;

  // Radians a sample from the guess.
  struct Reading {
    double offset = 0.0;
    double fine_offset = 0.0;
  };

  explicit ToneMeter(double sample_rate);
  // The tone of bytes[kHalf .. n - kHalf) less `guess_step`: n bytes, the
  // filter's reach either side included. 0 for fewer than kTaps + kFarLag
  // bytes or none with any signal.
  Reading Read(const uint8_t* bytes, size_t n, double guess_step) const;

 private:
  std::vector<float> taps_;
};

}  // namespace morvane::dsp
