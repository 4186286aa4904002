#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tx/playback_streamer.h"

#ifdef MORVANE_BENCH_AUDIO
#include "platform/audio/looping_buffer.h"
#endif

namespace morvane {
namespace {

// A ring that hands out its own bytes, as a sound system's would.
class BenchRing : public platform::PlaybackRing {
 public:
  bool Play() override { return true; }
  bool GetCurrentPosition(uint32_t& position) override {
    position = 0;
    return true;
  }
  bool Lock(uint32_t offset, uint32_t length, platform::SoundRegions& regions) override {
    regions.first = bytes_.data() + offset;
    regions.first_size = std::min<uint32_t>(length, kRingBytes - offset);
    regions.second_size = length - regions.first_size;
    regions.second = bytes_.data();
    return true;
  }
  void Unlock(const platform::SoundRegions&) override {}
  void Stop() override {}

 private:
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kRingBytes, 128);
};

#ifdef MORVANE_BENCH_AUDIO
// The ring the real devices use: a private copy, written back under a lock.
class SharedRing : public BenchRing {
 public:
  bool Lock(uint32_t offset, uint32_t length, platform::SoundRegions& regions) override {
    return ring_.Lock(offset, length, regions);
  }
  void Unlock(const platform::SoundRegions& regions) override { ring_.Commit(regions); }

 private:
  platform::LoopingBuffer ring_{kRingBytes};
};
#endif

// What the writer thread does for each queued frame: build it from the
// picture and copy it into the ring behind the last one. The frame must be
// in the ring within the 177 ms of audio still queued when it is due;
// margin_x is how many times over that budget is.
template <typename Ring>
void BM_QueueFrame(benchmark::State& state) {
  auto grabber = std::make_unique<FrameGrabber>();
  TxFrame picture;
  std::mt19937 gen(3);
  for (auto& p : picture.pixels) p = static_cast<uint8_t>(gen());
  grabber->tx_frame.Publish(picture);
  AppState app;
  FrameModulator mod;
  PlaybackStreamer streamer;
  streamer.ring = std::make_unique<Ring>();
  streamer.tx_block.reset(new uint8_t[kTxBlockBytes]);
  int32_t offset = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int32_t n = ModulateFrame(mod, grabber->tx_frame.Latest(), app.test_pattern,
                              streamer.tx_block.get());
    WriteRing(streamer, streamer.tx_block.get(), n, offset);
    offset = (offset + n) % kRingBytes;
    benchmark::ClobberMemory();
  }
  const double per_frame =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() /
      static_cast<double>(state.iterations());
  state.counters["ms_per_frame"] = per_frame * 1000.0;
  state.counters["margin_x"] = 0.177 / per_frame;
}
BENCHMARK(BM_QueueFrame<BenchRing>)->Unit(benchmark::kMillisecond);
#ifdef MORVANE_BENCH_AUDIO
BENCHMARK(BM_QueueFrame<SharedRing>)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace morvane
