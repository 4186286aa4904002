#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <vector>

#include "tx/frame_modulator.h"

namespace morvane {
namespace {

// One frame of the signal; x_realtime is how many times faster than the
// 0.7184 s the frame takes to play.
void BM_ModulateFrame(benchmark::State& state) {
  const bool test_pattern_on = state.range(0) != 0;
  TxFrame frame;
  std::mt19937 gen(5);
  for (auto& p : frame.pixels) p = static_cast<uint8_t>(gen());
  std::atomic<bool> test_pattern{test_pattern_on};
  FrameModulator mod;
  std::vector<uint8_t> tx_block(kTxBlockBytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ModulateFrame(mod, frame, test_pattern, tx_block.data()));
    benchmark::ClobberMemory();
  }
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrameSamples / 11025.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModulateFrame)->ArgName("test_pattern")->Arg(0)->Arg(1);

}  // namespace
}  // namespace morvane
