// The station's page: a page of 50 pictures from a folder of 10 000 over
// loopback, and what a pushed line costs the station with 0 and 20 open
// event streams.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "web/station_web.h"
#include "web/web_client.h"  // tests/web

namespace morvane {
namespace {

void BM_WebPicturesPageOf50(benchmark::State& state) {
  testing::TempDir dir;
  for (int k = 0; k < 10000; ++k) {
    char name[40];
    const int s = k * 7;
    std::snprintf(name, sizeof name, "2026-12-%02d/%02d%02d%02dZ.png", 1 + s / 86400, s / 3600 % 24,
                  s / 60 % 60, s % 60);
    if (k < 150) {
      testing::WritePng(dir.path / name, 160, 120, static_cast<uint8_t>(k), {{"Receiver", "Enhanced"}});
    } else {
      std::filesystem::create_directories((dir.path / name).parent_path());
      std::filesystem::copy_file(dir.path / "2026-12-01/000000Z.png", dir.path / name);
    }
  }
  web::StationWeb station(dir.path);
  station.Start({"127.0.0.1", 0});
  for (auto _ : state) {
    const auto reply = testing::Get(station.Port(), "/api/pictures?limit=50");
    if (reply.status != 200) state.SkipWithError("not 200");
  }
}
BENCHMARK(BM_WebPicturesPageOf50)->Unit(benchmark::kMillisecond);

void BM_WebPushLine(benchmark::State& state) {
  testing::TempDir dir;
  web::StationWeb station(dir.path);
  station.Start({"127.0.0.1", 0});
  std::atomic<bool> reading{true};
  std::vector<std::unique_ptr<testing::Connection>> streams;
  std::vector<std::thread> readers;
  for (int k = 0; k < state.range(0); ++k) {
    streams.push_back(std::make_unique<testing::Connection>(station.Port(), 1));
    streams.back()->Send("GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n");
    readers.emplace_back([&reading, fd = streams.back()->fd] {
      char buffer[65536];
      while (reading) ::recv(fd, buffer, sizeof buffer, 0);
    });
  }
  while (station.Streams() < static_cast<size_t>(state.range(0)))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<uint8_t> line(web::kLiveWidth, 128);
  int y = 0;
  for (auto _ : state) {
    station.PushLine(y, line.data());
    y = (y + 1) % web::kLiveHeight;
    // The receiver's pace, about a line per 4 ms, is far slower: this is the cost alone.
  }
  state.counters["dropped"] = static_cast<double>(station.StreamsDropped());
  reading = false;
  station.Stop();
  for (auto& t : readers) t.join();
}
BENCHMARK(BM_WebPushLine)->Arg(0)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvane
