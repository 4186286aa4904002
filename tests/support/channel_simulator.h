#pragma once
#include <cstdint>
#include <limits>
#include <vector>

namespace morvane::testing {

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
};

// The sent 8-bit bytes as the receiver would capture them: resampled for
// the clock error, shifted as an analytic signal, with white Gaussian
// noise, the level applied, and rounded back to 8 bits.
std::vector<uint8_t> SimulateChannel(const std::vector<uint8_t>& sent,
                                     const ChannelConditions& conditions);

}  // namespace morvane::testing
