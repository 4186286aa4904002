#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace morvane {

// The received audio as the station window shows it: a power spectrum ten
// times a second (the waterfall's rows), their average over the last second
// (the spectrum line), the input level and an estimate of the signal to
// noise ratio, all from the bytes the capture reader hands the receiver.
inline constexpr int kSpectrumSize = 1024;           // samples a transform (10.8 Hz a bin)
inline constexpr int kSpectrumBins = kSpectrumSize / 2 + 1;
inline constexpr int kSpectrumRowsPerSecond = 10;
inline constexpr int kSpectrumAverageRows = kSpectrumRowsPerSecond;  // one second

// The FFTW plan and its buffers, made once with the struct.
struct SpectrumPlan;
struct SpectrumPlanDeleter {
  void operator()(SpectrumPlan* plan) const;
};

struct SpectrumHooks {
  // A new row: the power of each bin (0 .. the Nyquist frequency) as a
  // mean square, so that the bins add up to the input's power.
  std::function<void(const float* power, int bins)> row_made;
};

struct Spectrum {
  Spectrum();
  std::unique_ptr<SpectrumPlan, SpectrumPlanDeleter> plan;
  std::vector<float> window = std::vector<float>(kSpectrumSize);
  float window_power = 0.0f;  // the sum of the window's squares
  // The last kSpectrumSize samples (less 128), a ring.
  std::vector<float> recent = std::vector<float>(kSpectrumSize);
  int64_t samples = 0;       // taken since the start
  int64_t rows = 0;          // made since the start
  // The rows of the last second, a ring, and their sum.
  std::vector<float> last_rows = std::vector<float>(kSpectrumAverageRows * kSpectrumBins);
  std::vector<float> row = std::vector<float>(kSpectrumBins);
  // The mean square of the samples over the last second, in blocks of a row.
  std::array<double, kSpectrumAverageRows> block_power{};
  double block_sum = 0.0;
  int32_t block_samples = 0;
  SpectrumHooks hooks;
};

// Each of n captured bytes, less 128, into the spectrum; a row every tenth
// of a second of audio.
void SpectrumSamples(Spectrum& s, const uint8_t* bytes, size_t n);

// The power of each bin averaged over the rows of the last second (fewer
// at the start); empty before the first row.
std::vector<float> AverageSpectrum(const Spectrum& s);

// The input level over the last second, in dB of the full scale (a square
// wave from 0 to 255 is 0 dBFS); -inf before any audio or for silence.
double InputLevelDbfs(const Spectrum& s);

// The frequency of a bin's centre.
double BinHz(int bin);

// The signal to noise ratio in dB, with the noise counted in a 2.5 kHz
// band as the radio amateur reads it, from an averaged spectrum: the noise
// density is the median of the bins well above the signal's band, where a
// receiver's audio still carries noise but the signal almost nothing; the
// signal is what the bins in its band hold above that density. Nothing
// when there is no spectrum or no signal above the noise.
struct SnrEstimate {
  bool valid = false;
  double db = 0.0;
};
SnrEstimate EstimateSnr(const std::vector<float>& power);

// The signal to noise ratio in the picture's band, as the squelch reads
// it from an averaged spectrum: the signal is what the bins from 800 to
// 2800 Hz (the sync and picture tones with their sidebands, and room for a
// tuning offset) hold above the noise density; the density is the larger
// of the medians of the bins below that band (300 to 750 Hz) and above it
// (3400 to 5000 Hz). Audio filtered to the voice band, or a voice, fills
// the bins below as much as the picture's band, and so reads no signal.
// The noise counted in 2.5 kHz, as EstimateSnr counts it; a clean signal's
// own sidebands below 750 Hz hold its reading near 20 dB.
SnrEstimate EstimatePictureSnr(const std::vector<float>& power);

}  // namespace morvane
