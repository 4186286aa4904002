#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/audio_format.h"
#include "station/audio_fft.h"
#include "support/test_picture.h"
#include "tx/frame_modulator.h"

namespace morvane {
namespace {

// One second of the picture signal as the capture reader hands it on.
std::vector<uint8_t> OneSecondOfBytes() {
  const TxFrame picture = testing::RampsAndBars();
  FrameModulator mod;
  const std::atomic<bool> test_pattern{false};
  std::vector<uint8_t> block(kTxBlockBytes), bytes;
  while (bytes.size() < kSampleRate) {
    ModulateFrame(mod, picture, test_pattern, block.data());
    bytes.insert(bytes.end(), block.begin(), block.begin() + kFrameSamples);
  }
  bytes.resize(kSampleRate);
  return bytes;
}

// The station window's work for a second of audio: ten transforms (the
// waterfall's rows) as the ticks hand the bytes on, and on each of the ten
// ticks the spectrum line, the input level and the SNR estimate.
void StationSpectrumOneSecond(benchmark::State& state) {
  const std::vector<uint8_t> audio = OneSecondOfBytes();
  Spectrum s;
  float sink = 0.0f;
  s.hooks.row_made = [&sink](const float* power, int) { sink += power[1]; };
  constexpr size_t kTick = kSampleRate / 10;
  for (auto _ : state) {
    for (size_t at = 0; at < audio.size(); at += kTick) {
      SpectrumSamples(s, audio.data() + at, std::min(kTick, audio.size() - at));
      const std::vector<float> line = AverageSpectrum(s);
      benchmark::DoNotOptimize(EstimateSnr(line));
      benchmark::DoNotOptimize(InputLevelDbfs(s));
    }
  }
  benchmark::DoNotOptimize(sink);
  state.counters["audio_s_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(StationSpectrumOneSecond);

// The squelch's reading at a frame sync: the last second's spectrum line
// and the SNR in the picture's band (about twice a second of audio, at
// most, while frames come).
void SquelchReading(benchmark::State& state) {
  const std::vector<uint8_t> audio = OneSecondOfBytes();
  Spectrum s;
  SpectrumSamples(s, audio.data(), audio.size());
  for (auto _ : state) benchmark::DoNotOptimize(EstimatePictureSnr(AverageSpectrum(s)));
}
BENCHMARK(SquelchReading);

}  // namespace
}  // namespace morvane
