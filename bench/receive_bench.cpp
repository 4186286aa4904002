#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/app_state.h"
#include "common/audio_format.h"
#include "rx/receiver_chain.h"

namespace morvane {
namespace {

// One second of received audio shaped like the picture signal: a sync line,
// then lines opening with a short sync burst and carrying a gray ramp.
std::vector<int32_t> OneSecondOfSignal() {
  std::vector<int32_t> samples;
  double phase = 0.0;
  for (int n = 0; n < kSampleRate; ++n) {
    const int line = (n / 132) % 60;
    const int pos = n % 132;
    double step = 0.683864;
    if (line != 0 && pos >= 5) step = 0.854 + 0.00175 * ((pos * 2 + line) % 256);
    phase += step;
    if (phase >= 6.283185307) phase -= 6.283185307;
    samples.push_back(static_cast<int32_t>(128.0 + 100.0 * std::sin(phase)) - 128);
  }
  return samples;
}

void ReceiveOneSecond(benchmark::State& state) {
  const std::vector<int32_t> audio = OneSecondOfSignal();
  ReceiverChain rx;
  AppState app;
  for (auto _ : state) {
    for (int32_t s : audio) DemodulateSample(rx, app, s);
    app.redraw_due = true;  // as the timer tick does
    benchmark::DoNotOptimize(rx.rx_image);
  }
  // Seconds of audio received per second of run time.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReceiveOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane
