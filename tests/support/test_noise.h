#pragma once
// Audio with no picture in it, as the sound card brings it when nobody
// sends: white noise at a level, and something like speech (noise in the
// voice band, keyed on and off at syllable lengths). Seeded: the same
// seed gives the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/audio_format.h"

namespace morvane::testing {

// The 8-bit bytes of float samples around 128, clipped as the card clips.
inline std::vector<uint8_t> CardBytes(const std::vector<double>& samples) {
  std::vector<uint8_t> bytes(samples.size());
  for (size_t k = 0; k < samples.size(); ++k)
    bytes[k] = static_cast<uint8_t>(std::clamp(std::lround(128.0 + samples[k]), 0L, 255L));
  return bytes;
}

// The RMS of a level in dBFS, a full-scale square wave being 0 dBFS.
inline double LevelRms(double dbfs) { return 128.0 * std::pow(10.0, dbfs / 20.0); }

// White Gaussian noise at `dbfs`.
inline std::vector<uint8_t> WhiteNoise(double seconds, double dbfs, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gauss(0.0, LevelRms(dbfs));
  std::vector<double> samples(static_cast<size_t>(seconds * kSampleRate));
  for (double& s : samples) s = gauss(random);
  return CardBytes(samples);
}

// Noise from 300 to 3000 Hz at `dbfs` while on, keyed on for 0.08 .. 0.6 s
// and off for 0.05 .. 0.8 s at random, as a voice comes and goes.
inline std::vector<uint8_t> SpeechLikeNoise(double seconds, double dbfs, uint64_t seed) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr int kHalf = 128;
  std::vector<double> taps(2 * kHalf + 1);
  const double low = 300.0 / kSampleRate, high = 3000.0 / kSampleRate;
  double gain = 0.0;
  for (int k = -kHalf; k <= kHalf; ++k) {
    const double ideal =
        k == 0 ? 2 * (high - low) : (std::sin(2 * kPi * high * k) - std::sin(2 * kPi * low * k)) / (kPi * k);
    const double window = 0.42 + 0.5 * std::cos(kPi * k / kHalf) + 0.08 * std::cos(2 * kPi * k / kHalf);
    taps[k + kHalf] = ideal * window;
    gain += taps[k + kHalf] * taps[k + kHalf];
  }
  const size_t n = static_cast<size_t>(seconds * kSampleRate);
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<double> white(n + taps.size());
  for (double& s : white) s = gauss(random);
  // The filter passes `gain` of white noise's power.
  const double scale = LevelRms(dbfs) / std::sqrt(gain);
  std::uniform_real_distribution<double> on_for(0.08, 0.6), off_for(0.05, 0.8);
  std::vector<double> samples(n, 0.0);
  bool on = false;
  size_t next = 0;
  for (size_t k = 0; k < n; ++k) {
    if (k == next) {
      on = !on;
      next = k + static_cast<size_t>((on ? on_for(random) : off_for(random)) * kSampleRate);
    }
    if (!on) continue;
    double sum = 0.0;
    for (size_t t = 0; t < taps.size(); ++t) sum += taps[t] * white[k + t];
    samples[k] = scale * sum;
  }
  return CardBytes(samples);
}

}  // namespace morvane::testing
