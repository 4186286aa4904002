// The station receiving with its page, as morvane-cli station --web runs
// it: the test pattern through the receiver and the station core, each
// decided line, frame, status and waterfall row pushed to the page.
//  - StationPageCpu: fed in real time (a tick of 20 ms), the process's CPU
//    with 0 and with 20 event streams open, read by real HTTP clients in a
//    process of their own; the cost of a stream as a share of a core.
//  - StationReceive: fed as fast as it goes, the receiver's real-time
//    factor without the page (0), with it (1) and with 20 streams read (2;
//    at a thousand times real time their queues fill and they are dropped,
//    as a browser that cannot keep up is).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "rx/receiver.h"
#include "station/station.h"
#include "support/temp_dir.h"
#include "tx/frame_modulator.h"
#include "web/station_link.h"
#include "web/station_web.h"
#include "web/web_client.h"  // tests/web

namespace morvane {
namespace {

constexpr int kTickSamples = kSampleRate / 50;  // 20 ms

std::vector<uint8_t> TestPattern(int frames) {
  const std::atomic<bool> test_pattern{true};
  FrameModulator mod;
  std::vector<uint8_t> block(kTxBlockBytes), audio;
  for (int f = 0; f < frames; ++f) {
    ModulateFrame(mod, TxFrame{}, test_pattern, block.data());
    audio.insert(audio.end(), block.begin(), block.begin() + kFrameSamples);
  }
  return audio;
}

// The station core and the receiver wired as the service wires them, with
// or without the page.
struct StationUnderTest {
  testing::TempDir dir;
  Receiver rx = MakeReceiver(ReceiverKind::enhanced);
  std::unique_ptr<web::StationWeb> page;
  Station station;

  explicit StationUnderTest(bool with_page) {
    station.autosave = true;
    rx.hooks().frame_ended = [this](FrameEndCause cause, int64_t sample) {
      StationFrameEnd(station, rx, cause, sample);
    };
    rx.hooks().line_ended = [this](int32_t line, int64_t) { StationLineDecided(station, line); };
    if (!with_page) return;
    page = std::make_unique<web::StationWeb>(dir.path);
    page->Start({"127.0.0.1", 0});
    web::ListenToStation(station, *page, [this]() -> const RxImage& { return rx.rx_image(); },
                         {"bench", "enhanced", "N0CALL", "0", "2027-01-01T00:00:00Z"});
  }
  // One tick's samples, as the service's tick takes them (saving left out:
  // the folder's cost is not the page's).
  void Tick(const uint8_t* bytes, size_t n) {
    ReceiveSamples(rx, bytes, n);
    StationSamples(station, bytes, n);
    if (StationSettle(station, rx.samples_seen()) != AutosaveDecision::none)
      MarkSaved(station.log, rx.samples_seen());
    NoteStationStatus(station, CurrentStationStatus(station, rx, rx.samples_seen(), true));
  }
};

// `n` clients reading /api/events in a child process, so that their CPU is
// not the station's; ended with the returned pid.
pid_t Readers(int port, int n) {
  if (n == 0) return -1;
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The child: plain system calls only (the parent has threads).
  pollfd fds[64];
  static const char kRequest[] = "GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int k = 0; k < n; ++k) {
    fds[k] = {::socket(AF_INET, SOCK_STREAM, 0), POLLIN, 0};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fds[k].fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(1);
    ::send(fds[k].fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL);
  }
  static char buffer[65536];
  for (;;) {
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) continue;
    for (int k = 0; k < n; ++k)
      if (fds[k].revents & POLLIN) ::recv(fds[k].fd, buffer, sizeof buffer, 0);
  }
}

double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The share of a core the station takes over `seconds` of real time,
// with `streams` open; the streams dropped meanwhile in `dropped`.
double CorePercent(int streams, double seconds, size_t& dropped) {
  StationUnderTest s(true);
  const pid_t readers = Readers(s.page->Port(), streams);
  while (s.page->Streams() < static_cast<size_t>(streams))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::vector<uint8_t> audio = TestPattern(20);
  const auto start = std::chrono::steady_clock::now();
  const double cpu0 = ProcessCpuSeconds();
  size_t at = 0;
  const int ticks = static_cast<int>(seconds * 50);
  for (int t = 0; t < ticks; ++t) {
    if (at + kTickSamples > audio.size()) at = 0;
    s.Tick(audio.data() + at, kTickSamples);
    at += kTickSamples;
    std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (t + 1)));
  }
  const double cpu = ProcessCpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  dropped = s.page->StreamsDropped();
  if (readers > 0) {
    ::kill(readers, SIGKILL);
    ::waitpid(readers, nullptr, 0);
  }
  return 100.0 * cpu / wall;
}

void BM_StationPageCpu(benchmark::State& state) {
  const double seconds = 15.0;
  double none = 0, twenty = 0;
  size_t dropped = 0;
  for (auto _ : state) {
    none = CorePercent(0, seconds, dropped);
    twenty = CorePercent(20, seconds, dropped);
  }
  state.counters["dropped"] = static_cast<double>(dropped);
  state.counters["core_pct_0_streams"] = none;
  state.counters["core_pct_20_streams"] = twenty;
  state.counters["core_pct_per_stream"] = (twenty - none) / 20.0;
}
BENCHMARK(BM_StationPageCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_StationReceive(benchmark::State& state) {
  const std::vector<uint8_t> audio = TestPattern(14);
  StationUnderTest s(state.range(0) > 0);
  const pid_t readers = state.range(0) == 2 ? Readers(s.page->Port(), 20) : -1;
  if (readers > 0)
    while (s.page->Streams() < 20u) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (auto _ : state)
    for (size_t at = 0; at + kTickSamples <= audio.size(); at += kTickSamples)
      s.Tick(audio.data() + at, kTickSamples);
  if (readers > 0) {
    ::kill(readers, SIGKILL);
    ::waitpid(readers, nullptr, 0);
  }
  // Seconds of audio a second.
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(audio.size()) / kSampleRate,
                                             benchmark::Counter::kIsIterationInvariantRate);
  if (s.page) state.counters["dropped"] = static_cast<double>(s.page->StreamsDropped());
}
BENCHMARK(BM_StationReceive)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvane
