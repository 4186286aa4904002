// Slots deep in a fade read through the narrow band.
#include "rx/dsp/narrow_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "common/signal_format.h"
#include "rx/dsp/band_filter.h"
#include "rx/dsp/discriminator.h"

namespace morvane::dsp {
namespace {

constexpr int64_t kMask = 4095;
constexpr double kRadPerHz = 2.0 * std::numbers::pi / kSampleRate;

// The amplitude-weighted products of a steady tone `hz` from the band's
// middle in complex Gaussian noise of power `noise` a sample (the tone's
// power 1), through a band filter of the given edge, by sample.
std::vector<std::complex<float>> Products(double edge_hz, double hz, double noise, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, std::sqrt(noise / 2.0));
  std::vector<float> in_i(kMask + 1), in_q(kMask + 1), out_i(kMask + 1), out_q(kMask + 1);
  for (int n = 0; n <= kMask; ++n) {
    const std::complex<double> z = std::polar(1.0, hz * kRadPerHz * n) + std::complex<double>(gauss(random), gauss(random));
    in_i[n] = static_cast<float>(z.real());
    in_q[n] = static_cast<float>(z.imag());
  }
  BandFilter filter(DesignLowPass(41, edge_hz, kSampleRate));
  Discriminator discriminator;
  discriminator.amplitude_weighted = true;
  std::vector<std::complex<float>> products(kMask + 1);
  for (int from = 0; from <= kMask; from += 256) {
    filter.Process(in_i.data() + from, in_q.data() + from, 256, out_i.data() + from, out_q.data() + from);
    discriminator.Process(out_i.data() + from, out_q.data() + from, 256, products.data() + from);
  }
  return products;
}

// The mean squared error (radians a sample, squared) of slots of 1.65
// samples read from the products, past the filter's start.
double SlotError(const std::vector<std::complex<float>>& products, double hz) {
  double sum = 0.0;
  int count = 0;
  for (double a = 100.0; a + 1.65 < kMask - 10; a += 1.65, ++count) {
    const double error = StepOverProducts(products.data(), kMask, a, a + 1.65) - hz * kRadPerHz;
    sum += error * error;
  }
  return sum / count;
}

TEST(NarrowBand, ATonesSlotsReadExactlyWithoutNoise) {
  // Every picture tone, the sync tone and white, read within 1e-4 rad
  // through either band.
  for (const double hz : {-540.0, -241.5, 0.0, 300.0, 541.5}) {
    for (const double edge : {kNarrowEdgeHz, 950.0}) {
      const std::vector<std::complex<float>> p = Products(edge, hz, 0.0, 1);
      EXPECT_LT(std::sqrt(SlotError(p, hz)), 1e-4) << hz << " Hz through +/- " << edge;
    }
  }
}

TEST(NarrowBand, AFadedSlotReadsWithLessNoiseThanThroughTheWideBand) {
  // At the band's noise of a line deep in a fade (the tone 3 to 10 dB
  // over the noise in the wide band): black and the middle tones read
  // with at most kNarrowNoiseShare of the wide band's squared error (a
  // third to a half, measured), and so do the picture's tones taken evenly
  // from black to white; white, at the narrow band's edge, reads about as
  // through the wide band (within three times, whatever the noise drawn).
  for (const double snr_db : {3.0, 6.0, 10.0}) {
    const double noise = std::pow(10.0, -snr_db / 10.0) * 11025.0 / 1900.0;
    double wide_sum = 0.0, narrow_sum = 0.0;
    for (int level = 0; level <= 8; ++level) {
      const double hz = -241.5 + 783.0 * level / 8.0;
      const double wide = SlotError(Products(950.0, hz, noise, 7 + level), hz);
      const double narrow = SlotError(Products(kNarrowEdgeHz, hz, noise, 7 + level), hz);
      wide_sum += wide;
      narrow_sum += narrow;
      if (level <= 5) {
        EXPECT_LT(narrow, kNarrowNoiseShare * wide) << snr_db << " dB at " << hz << " Hz";
      } else if (level == 8) {
        EXPECT_LT(narrow, 3.0 * wide) << snr_db << " dB at white";
      }
    }
    EXPECT_LT(narrow_sum, kNarrowNoiseShare * wide_sum) << snr_db << " dB";
  }
}

}  // namespace
}  // namespace morvane::dsp
