// Recordings from a sound editor: two minutes of the signal as a 16-bit
// file at the common rates, read and converted to 11025 Hz, and decoded
// by the whole morvane-cli process.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/audio_format.h"
#include "platform/files/audio_file_reader.h"
#include "support/channel_measure.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/test_picture.h"
#include "tx/frame_modulator.h"

namespace morvane {
namespace {

constexpr int kSeconds = 120;

// The transmitted signal at 11025 Hz, as floats from -1 to 1.
std::vector<float> Signal() {
  const size_t samples = static_cast<size_t>(kSeconds) * kSampleRate;
  std::vector<uint8_t> bytes =
      testing::SentFrames({testing::RampsAndBars()}, static_cast<int>(samples / kFrameSamples) + 1);
  bytes.resize(samples);  // whole frames only: the silence after them is cut
  std::vector<float> signal(samples);
  for (size_t n = 0; n < samples; ++n) signal[n] = (bytes[n] - 128) / 128.0f;
  return signal;
}

// The signal as a 16-bit WAV at `rate`, made once per rate (linear
// interpolation is enough for timing).
const std::string& Recording(int rate) {
  static testing::TempDir dir;
  static std::map<int, std::string> made;
  auto found = made.find(rate);
  if (found != made.end()) return found->second;
  static const std::vector<float> signal = Signal();
  const size_t frames = signal.size() * rate / kSampleRate;
  std::vector<float> samples(frames);
  for (size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) * kSampleRate / rate;
    const size_t k = static_cast<size_t>(t);
    const double f = t - k;
    const float next = k + 1 < signal.size() ? signal[k + 1] : signal[k];
    samples[n] = static_cast<float>((1 - f) * signal[k] + f * next);
  }
  const std::string path = dir / ("signal" + std::to_string(rate) + ".wav");
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error(sf_strerror(nullptr));
  sf_write_float(file, samples.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
  return made[rate] = path;
}

void SecondsPerRun(benchmark::State& state) {
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

// The reader alone: the file's samples as the program's bytes at 11025 Hz
// (real time, since the reading runs on a thread of its own).
void ReadRecording(benchmark::State& state) {
  const std::string& path = Recording(static_cast<int>(state.range(0)));
  std::vector<uint8_t> chunk(16384);
  for (auto _ : state) {
    platform::AudioFileReader reader(path, 0);
    size_t total = 0;
    while (size_t n = reader.Read(chunk.data(), chunk.size())) total += n;
    benchmark::DoNotOptimize(total);
  }
  SecondsPerRun(state);
}
BENCHMARK(ReadRecording)->ArgName("rate")->Arg(11025)->Arg(44100)->Arg(48000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// `morvane-cli decode` of the whole file, from start to exit.
void DecodeRecording(benchmark::State& state) {
  const std::string& path = Recording(static_cast<int>(state.range(0)));
  static testing::TempDir out;
  for (auto _ : state) {
    const testing::ToolRun run =
        testing::RunTool(MORVANE_CLI, {"decode", path, "-o", out / "picture.png"});
    if (run.exit_code != 0) state.SkipWithError(run.err.c_str());
  }
  SecondsPerRun(state);
}
BENCHMARK(DecodeRecording)->ArgName("rate")->Arg(11025)->Arg(44100)->Arg(48000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvane
