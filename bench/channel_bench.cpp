// Both receivers over a simulated radio channel, side by side: the mean
// absolute gray difference of the last received frame against each
// receiver's own decode of the clean signal, and the frame syncs found.
// Each point runs once, over three noise seeds; the figures are counters:
//   morvane-bench --benchmark_filter=Channel
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/channel_measure.h"

namespace morvane {
namespace {

using testing::ChannelConditions;

struct Point {
  std::string name;
  ChannelConditions conditions;
  int average = 1;
  int frames = 6;
};

std::vector<Point> Points() {
  std::vector<Point> points;
  auto add = [&](std::string name, double snr, double offset, double ppm) {
    ChannelConditions c;
    c.snr_db = snr;
    c.offset_hz = offset;
    c.clock_ppm = ppm;
    points.push_back({std::move(name), c});
  };
  const double clean = INFINITY;
  add("clean", clean, 0, 0);
  for (double snr : {30.0, 20.0, 15.0, 10.0, 5.0}) add(std::to_string(int(snr)) + "dB", snr, 0, 0);
  for (double hz : {25.0, 50.0, 100.0, 150.0, 200.0}) {
    add("+" + std::to_string(int(hz)) + "Hz", clean, hz, 0);
    add("-" + std::to_string(int(hz)) + "Hz", clean, -hz, 0);
  }
  for (double ppm : {100.0, 500.0, 1000.0}) {
    add("+" + std::to_string(int(ppm)) + "ppm", clean, 0, ppm);
    add("-" + std::to_string(int(ppm)) + "ppm", clean, 0, -ppm);
  }
  add("15dB+50Hz+100ppm", 15, 50, 100);
  add("20dB_level_x0.1", 20, 0, 0);
  points.back().conditions.level = 0.1;
  add("20dB_level_drop_x0.25", 20, 0, 0);
  points.back().conditions.level_change_at = 3 * kFrameSamples + 4000;
  points.back().conditions.level_after = 0.25;
  add("10dB_average8", 10, 0, 0);
  points.back().average = 8;
  points.back().frames = 12;
  return points;
}

void RunPoint(benchmark::State& state, Point point, ReceiverKind kind) {
  double gray = 0.0;
  int syncs = 0, frames = 0;
  for (auto _ : state) {
    gray = 0.0;
    syncs = frames = 0;
    for (uint64_t seed : {1, 2, 3}) {
      point.conditions.seed = seed;
      const testing::ChannelScore score =
          testing::ScoreChannel(kind, point.conditions, point.frames, point.average);
      gray += score.gray_difference / 3.0;
      syncs += score.frame_syncs;
      frames += score.frames;
    }
  }
  state.counters["gray_diff"] = gray;
  state.counters["syncs_found"] = static_cast<double>(syncs) / frames;
}

const bool registered = [] {
  for (const Point& point : Points()) {
    for (ReceiverKind kind : {ReceiverKind::exact, ReceiverKind::enhanced}) {
      if (point.average > 1 && kind == ReceiverKind::exact) continue;
      benchmark::RegisterBenchmark(("Channel/" + point.name + "/" + ReceiverKindName(kind)).c_str(),
                                   RunPoint, point, kind)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

// Two-path fading (ITU-R F.1487 profiles) through the SSB filter, on two
// fading models (Watterson's Gaussian Doppler and a Jakes sum of
// sinusoids): the mean gray difference of the last 4 of 16 frames against
// the receiver's own clean decode, mean of 4 seeds; and the frame syncs
// found.
//   morvane-bench --benchmark_filter=Fading
struct FadingPoint {
  std::string name;
  testing::Fading fading;
  double snr_db;
  int average = 1;
};

void RunFadingPoint(benchmark::State& state, FadingPoint point, ReceiverKind kind, bool echo) {
  testing::EchoCancellerOn() = echo;
  ChannelConditions c;
  c.fading = point.fading;
  c.snr_db = point.snr_db;
  c.ssb_filter = true;
  testing::FadingScore score;
  for (auto _ : state) score = testing::ScoreFading(kind, c, 16, point.average);
  testing::EchoCancellerOn() = kCancelEchoByDefault;
  state.counters["gray_diff"] = score.gray_difference;
  state.counters["syncs_found"] = static_cast<double>(score.frame_syncs) / score.frames;
}

const bool fading_registered = [] {
  const double clean = INFINITY;
  struct Profile {
    const char* name;
    testing::Fading fading;
  };
  const std::vector<Profile> profiles = {
      {"good", testing::kFadingGood}, {"moderate", testing::kFadingModerate}, {"poor", testing::kFadingPoor}};
  auto level = [](double snr) { return std::isfinite(snr) ? std::to_string(int(snr)) + "dB" : std::string("clean"); };
  const std::vector<double> snrs = {clean, 30.0, 20.0, 15.0, 10.0, 5.0};
  // The SSB filter and noise alone, for the curves beside the fading.
  std::vector<FadingPoint> points;
  for (double snr : snrs) points.push_back({"none_" + level(snr), {}, snr});
  for (const auto model : {testing::FadingModel::watterson, testing::FadingModel::jakes}) {
    const std::string prefix = model == testing::FadingModel::jakes ? "jakes_" : "watterson_";
    for (const Profile& p : profiles) {
      testing::Fading f = p.fading;
      f.model = model;
      for (double snr : snrs) points.push_back({prefix + p.name + "_" + level(snr), f, snr});
    }
    testing::Fading moderate = testing::kFadingModerate;
    moderate.model = model;
    points.push_back({prefix + "moderate_20dB_average8", moderate, 20.0, 8});
    points.push_back({prefix + "moderate_clean_average8", moderate, clean, 8});
  }
  // Paths all but still: the echo alone, the same for the whole picture.
  for (double delay : {0.5, 1.0, 2.0})
    points.push_back({"still_" + std::to_string(int(delay * 10)) + "e-1ms_clean", {delay, 1e-3}, clean});
  for (const FadingPoint& point : points) {
    for (ReceiverKind kind : {ReceiverKind::exact, ReceiverKind::enhanced}) {
      if (point.average > 1 && kind == ReceiverKind::exact) continue;
      benchmark::RegisterBenchmark(("Fading/" + point.name + "/" + ReceiverKindName(kind)).c_str(),
                                   RunFadingPoint, point, kind, kCancelEchoByDefault)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
    // The enhanced receiver with its echo canceller the other way.
    const std::string other = kCancelEchoByDefault ? "/enhanced_echo_off" : "/enhanced_echo";
    benchmark::RegisterBenchmark(("Fading/" + point.name + other).c_str(), RunFadingPoint, point,
                                 ReceiverKind::enhanced, !kCancelEchoByDefault)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

// Eight seconds of reception through each receiver, handed over half a
// second at a time as the timer does: the clean signal, the signal at
// 10 dB, and noise alone (the enhanced receiver searching for a sync line
// all the time). Counter: seconds of audio per second of run time.
std::vector<uint8_t> Reception(int64_t what) {
  const std::vector<uint8_t> sent = testing::SentFrames({testing::RampsAndBars()}, 12);
  ChannelConditions conditions;
  if (what == 1) conditions.snr_db = 10.0;
  std::vector<uint8_t> bytes = testing::SimulateChannel(sent, conditions);
  if (what == 2) {
    conditions.snr_db = -40.0;
    bytes = testing::SimulateChannel(std::vector<uint8_t>(sent.size(), 128 + 1), conditions);
  }
  bytes.resize(8 * 11025);
  return bytes;
}

void ReceiveEightSeconds(benchmark::State& state, ReceiverKind kind) {
  const std::vector<uint8_t> bytes = Reception(state.range(0));
  Receiver rx = MakeReceiver(kind, static_cast<int32_t>(state.range(1)));
  const size_t tick = kSampleRate / 2;
  for (auto _ : state) {
    for (size_t start = 0; start < bytes.size(); start += tick)
      ReceiveSamples(rx, bytes.data() + start, std::min(tick, bytes.size() - start));
    benchmark::DoNotOptimize(rx.rx_image());
  }
  state.counters["x_realtime"] = benchmark::Counter(8.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(ReceiveEightSeconds, exact, ReceiverKind::exact)
    ->ArgNames({"signal", "average"})
    ->Args({0, 1})->Args({1, 1})->Args({2, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReceiveEightSeconds, enhanced, ReceiverKind::enhanced)
    ->ArgNames({"signal", "average"})
    ->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({1, 8})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane
