#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "common/app_state.h"
#include "common/audio_format.h"
#include "rx/receiver_chain.h"
#include "support/test_picture.h"
#include "tx/frame_modulator.h"

namespace morvane {
namespace {

// One second of received audio as the transmitter sends it: frames of a
// picture with gray ramps, bars and edges, less 128 as the capture reader
// hands it on.
std::vector<int32_t> OneSecondOfSignal() {
  const TxFrame picture = testing::RampsAndBars();
  FrameModulator mod;
  const std::atomic<bool> test_pattern{false};
  std::vector<uint8_t> block(kTxBlockBytes);
  std::vector<int32_t> samples;
  while (samples.size() < kSampleRate) {
    ModulateFrame(mod, picture, test_pattern, block.data());
    for (int n = 0; n < kFrameSamples && samples.size() < kSampleRate; ++n) {
      samples.push_back(static_cast<int32_t>(block[n]) - 128);
    }
  }
  return samples;
}

// Sample by sample: the plain chain the runs are tested against.
void ReceiveOneSecond(benchmark::State& state) {
  const std::vector<int32_t> audio = OneSecondOfSignal();
  ReceiverChain rx;
  for (auto _ : state) {
    for (int32_t s : audio) DemodulateSample(rx, s);
    benchmark::DoNotOptimize(rx.rx_image);
  }
  // Seconds of audio received per second of run time.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReceiveOneSecond)->Unit(benchmark::kMillisecond);

// The same second as captured bytes, handed over a tick's worth at a time.
void ReceiveOneSecondInRuns(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  for (int32_t s : OneSecondOfSignal()) bytes.push_back(static_cast<uint8_t>(s + 128));
  const size_t tick = bytes.size() / 2;
  ReceiverChain rx;
  for (auto _ : state) {
    for (size_t start = 0; start < bytes.size(); start += tick)
      DemodulateSamples(rx, bytes.data() + start, std::min(tick, bytes.size() - start));
    benchmark::DoNotOptimize(rx.rx_image);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReceiveOneSecondInRuns)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane
