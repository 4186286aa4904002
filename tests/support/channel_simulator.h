#pragma once
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

namespace morvane::testing {

// How a fading path's gain moves: Gaussian noise through a Gaussian
// Doppler filter (the Watterson model), or a sum of sinusoids whose Doppler
// spectrum is Jakes's (the classical U shape, its edges at +/- spread_hz).
// Two models, so that a receiver tuned to one's statistics is caught out
// by the other.
enum class FadingModel { watterson, jakes };

// Two-path HF fading: the signal arrives along two paths of equal mean
// power, the second `delay_ms` later, each with its own complex gain of
// Rayleigh amplitude. For the Watterson model the Doppler spectrum is
// Gaussian with a frequency spread (twice its standard deviation) of
// `spread_hz`; for the Jakes one it reaches spread_hz either side. Seeded:
// the same seed gives the same fading.
struct Fading {
  double delay_ms = 0.0;   // 0: no fading at all
  double spread_hz = 0.0;
  FadingModel model = FadingModel::watterson;
};

// A profile faded the other way.
constexpr Fading Jakes(Fading f) { return {f.delay_ms, f.spread_hz, FadingModel::jakes}; }

// The ITU-R F.1487 mid-latitude profiles.
inline constexpr Fading kFadingGood{0.5, 0.1};
inline constexpr Fading kFadingModerate{1.0, 0.5};
inline constexpr Fading kFadingPoor{2.0, 1.0};

// A radio channel between the transmitter and the receiver's sound card.
struct ChannelConditions {
  // Signal to noise ratio with the noise measured in a 2.5 kHz band;
  // infinity for none.
  double snr_db = std::numeric_limits<double>::infinity();
  double offset_hz = 0.0;  // the whole signal shifted up by this much
  double drift_hz_per_s = 0.0;  // and the shift changing by this much a second
  double clock_ppm = 0.0;  // the receiver's clock this much faster
  double level = 1.0;      // gain from the start
  double level_after = 1.0;     // gain from level_change_at on
  int64_t level_change_at = -1;  // in received samples; -1 for no change
  uint64_t seed = 1;       // of the noise: the same conditions give the same bytes
  Fading fading;           // none unless a delay is set
  // The receiver's SSB filter: 300 .. 2800 Hz of audio, on the signal and
  // the noise alike.
  bool ssb_filter = false;
};

// The complex gain of one fading path at every sample: mean power 1, its
// Doppler spectrum Gaussian with the given frequency spread (2 sigma).
std::vector<std::complex<double>> FadingGains(size_t samples, double spread_hz, uint64_t seed);

// The same with Jakes's Doppler spectrum, out to +/- max_doppler_hz: a sum
// of sinusoids with random phases and arrival angles.
std::vector<std::complex<double>> JakesGains(size_t samples, double max_doppler_hz, uint64_t seed);

// The sent 8-bit bytes as the receiver would capture them: resampled for
// the clock error, faded along two paths and shifted as an analytic signal,
// with white Gaussian noise, through the SSB filter, the level applied, and
// rounded back to 8 bits.
std::vector<uint8_t> SimulateChannel(const std::vector<uint8_t>& sent,
                                     const ChannelConditions& conditions);

}  // namespace morvane::testing
