// The enhanced receiver's heavier blocks alone, each over one line's
// window as the receiver hands it on (132 samples and the margins either
// side): a picture-like tone over two paths, 1 ms apart.
//   morvane-bench --benchmark_filter=Dsp
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "common/signal_format.h"
#include "rx/dsp/band_filter.h"
#include "rx/dsp/discriminator.h"
#include "rx/dsp/echo_canceller.h"
#include "rx/dsp/envelope_paths.h"
#include "rx/dsp/equaliser.h"
#include "rx/dsp/mixer.h"
#include "rx/dsp/slot_estimator.h"
#include "rx/dsp/step_ring.h"
#include "rx/dsp/unit_phasor.h"

namespace morvane::dsp {
namespace {

constexpr int kCount = kLineSamples;
constexpr int kEchoSamples = 11;

// A tone mixed down to the band's middle, a new level every three
// samples: unit amplitude as sent, and over two paths with a little noise.
struct Line {
  std::vector<std::complex<float>> sent, received;
};
Line PictureLine(int n) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> level(1500.0 - 1740.0, 2300.0 - 1740.0);
  std::normal_distribution<double> hiss(0.0, 0.05);
  std::vector<std::complex<double>> s(static_cast<size_t>(n + kEchoSamples));
  double phase = 0.0, hz = 0.0;
  for (size_t k = 0; k < s.size(); ++k) {
    if (k % 3 == 0) hz = level(random);
    phase += 2.0 * std::numbers::pi * hz / kSampleRate;
    s[k] = std::polar(1.0, phase);
  }
  Line line;
  const std::complex<double> echo = std::polar(0.6, 1.0);
  for (int k = 0; k < n; ++k) {
    const std::complex<double> at = s[static_cast<size_t>(k + kEchoSamples)];
    line.sent.emplace_back(at);
    line.received.emplace_back(at + echo * s[static_cast<size_t>(k)] +
                               std::complex<double>(hiss(random), hiss(random)));
  }
  return line;
}

// The band filter's shaping of a line made again (the receiver's 41 taps).
void DspShapeLikeBand(benchmark::State& state) {
  const std::vector<float> taps = DesignLowPass(41, 950.0, kSampleRate);
  const int n = kCount + 2 * EnvelopePaths::kMargin + 40;
  const Line line = PictureLine(n);
  std::vector<std::complex<float>> out(static_cast<size_t>(n));
  for (auto _ : state) {
    ShapeLikeBand(taps, line.sent.data(), n, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(DspShapeLikeBand);

// The unit phasors of a line made again.
void DspUnitPhasors(benchmark::State& state) {
  const int n = kCount + 2 * EnvelopePaths::kMargin + 40;
  std::vector<double> phases(static_cast<size_t>(n));
  double phase = 0.0;
  for (auto& p : phases) p = phase += 0.3 + 0.1 * std::sin(phase);
  std::vector<std::complex<float>> out(static_cast<size_t>(n));
  for (auto _ : state) {
    UnitPhasors(phases.data(), n, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(DspUnitPhasors);

// The two paths' fit from the envelope, one line.
void DspEnvelopePaths(benchmark::State& state) {
  const Line line = PictureLine(kCount + 2 * EnvelopePaths::kMargin);
  EnvelopePaths paths;
  for (auto _ : state) {
    paths.Process(line.received.data(), line.sent.data(), kCount);
    benchmark::DoNotOptimize(paths.paths());
  }
}
BENCHMARK(DspEnvelopePaths);

// The echo canceller's search over every pair of delays, one line.
void DspEchoCancellerSearch(benchmark::State& state) {
  const Line line = PictureLine(kCount + 2 * EchoCanceller::kMargin);
  std::vector<double> scores(2 * EchoCanceller::kPairs);
  for (auto _ : state) {
    const EchoCanceller::Fit fit =
        EchoCanceller::FitPaths(line.received.data(), line.sent.data(), kCount, scores.data());
    benchmark::DoNotOptimize(fit);
  }
}
BENCHMARK(DspEchoCancellerSearch);

// The equaliser over a block.
void DspEqualiser(benchmark::State& state) {
  const Line line = PictureLine(Equaliser::kSize);
  Equaliser equaliser;
  equaliser.SetPaths(std::polar(0.6, 1.0), -kEchoSamples, 0.01);
  std::vector<std::complex<float>> out(Equaliser::kSize);
  for (auto _ : state) {
    equaliser.Process(line.received.data(), Equaliser::kSize, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(DspEqualiser);

// The front end over a run of 256 captured bytes: mixer, both band
// filters, both discriminators and the ring.
void DspFrontEnd(benchmark::State& state) {
  constexpr size_t kRun = 256;
  std::vector<uint8_t> bytes(kRun);
  for (size_t k = 0; k < kRun; ++k)
    bytes[k] = static_cast<uint8_t>(128.0 + 100.0 * std::sin(0.9 * static_cast<double>(k) + 0.001 * k * k));
  Mixer mixer;
  BandFilter band(DesignLowPass(41, 950.0, kSampleRate)), edge(DesignLowPass(15, 1300.0, kSampleRate));
  Discriminator discriminator, edge_discriminator;
  discriminator.amplitude_weighted = true;
  StepRing ring;
  std::array<float, kRun> mi, mq, zi, zq, ei, eq, tone, edge_tone;
  std::array<std::complex<float>, kRun> step, edge_step;
  const double mix_step = 1740.0 * 2.0 * std::numbers::pi / kSampleRate;
  for (auto _ : state) {
    mixer.Process(bytes.data(), kRun, mix_step, mi.data(), mq.data());
    band.Process(mi.data(), mq.data(), kRun, zi.data(), zq.data());
    edge.Process(mi.data(), mq.data(), kRun, ei.data(), eq.data());
    discriminator.Process(zi.data(), zq.data(), kRun, step.data());
    edge_discriminator.Process(ei.data(), eq.data(), kRun, edge_step.data());
    for (size_t k = 0; k < kRun; ++k) {
      tone[k] = FastAngle(step[k].imag(), step[k].real());
      edge_tone[k] = FastAngle(edge_step[k].imag(), edge_step[k].real());
    }
    ring.Push(bytes.data(), step.data(), tone.data(), edge_tone.data(), 0.0f, kRun);
    benchmark::DoNotOptimize(ring.written());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRun));
}
BENCHMARK(DspFrontEnd);

// A line's slots read off the ring.
void DspSlotEstimator(benchmark::State& state) {
  StepRing ring;
  for (int k = 0; k < 1000; ++k) {
    const float a = 0.3f + 0.001f * static_cast<float>(k % 97);
    ring.Push(128, std::polar(1.0f, a), a, a, 0.0f);
  }
  std::array<double, kSlots> steps{}, strengths{};
  for (auto _ : state) {
    SlotEstimator::Estimate(ring, 400.3, 132.01, 1.0, 0.0, steps, &strengths);
    benchmark::DoNotOptimize(steps.data());
  }
}
BENCHMARK(DspSlotEstimator);

}  // namespace
}  // namespace morvane::dsp
