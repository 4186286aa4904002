// The gallery of every station under load: a publisher of our own sends
// STATIONS stations x one picture (and its meta) a second for SECONDS
// through a private mosquitto to a real morvane-cli gallery, and reports
// whether every picture was kept (the files counted), the end-to-end
// latency from the picture's publishing to the gallery saying it kept it
// (p50, p99), and the gallery's memory (RSS) at the start and the end.
//
//   morvane-gallery-load [--seconds 60] [--stations 100] [--connections N]
//
// Each station has a connection of its own unless --connections shares
// fewer among them: libmosquitto's loop waits in select(), which takes no
// descriptor past 1023, and each connection holds three.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/mqtt/mqtt_client.h"
#include "station/mqtt_publisher.h"
#include "support/mosquitto.h"
#include "support/temp_dir.h"
#include "web/picture_list.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

size_t PngFiles(const fs::path& folder) {
  size_t n = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".png") ++n;
  return n;
}

// "2026-12-23/HHMMSSZ.png" for second k of the run.
std::string NameAt(int k) {
  char name[40];
  std::snprintf(name, sizeof name, "2026-12-23/%02d%02d%02dZ.png", 10 + k / 3600, k / 60 % 60, k % 60);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60, stations = 100, connections = 0;
  for (int k = 1; k + 1 < argc; k += 2) {
    if (std::strcmp(argv[k], "--seconds") == 0) seconds = std::atoi(argv[k + 1]);
    if (std::strcmp(argv[k], "--stations") == 0) stations = std::atoi(argv[k + 1]);
    if (std::strcmp(argv[k], "--connections") == 0) connections = std::atoi(argv[k + 1]);
  }
  if (connections == 0) connections = stations;
  if (seconds < 1 || seconds > 36000 || stations < 1 || stations > 10000 || connections < 1 ||
      connections > std::min(stations, 300)) {
    std::fprintf(stderr,
                 "usage: morvane-gallery-load [--seconds 1..36000] [--stations 1..10000] "
                 "[--connections 1..300, at most the stations]\n");
    return 2;
  }
  using namespace morvane;
  testing::Mosquitto broker;
  if (!broker.Start()) {
    std::fprintf(stderr, "mosquitto did not start\n");
    return 1;
  }
  testing::TempDir dir;
  const fs::path pictures = dir.path / "Gallery";

  // The gallery, its standard error read here line by line.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return 1;
  const int web_port = testing::Rigctld::FreePort();
  const pid_t gallery = fork();
  if (gallery == 0) {
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    const std::string web = "127.0.0.1:" + std::to_string(web_port);
    ::execl(MORVANE_CLI, MORVANE_CLI, "gallery", "--mqtt", broker.url().c_str(), "--pictures",
            pictures.c_str(), "--web", web.c_str(), nullptr);
    _exit(127);
  }
  ::close(pipe_fds[1]);

  std::mutex mutex;
  std::map<std::string, Clock::time_point> sent;  // "CALL/NAME" -> when its picture went
  std::vector<double> latencies_ms;
  bool connected = false;
  size_t dropped_lines = 0;
  std::thread reader([&] {
    std::string pending;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
      const auto now = Clock::now();
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        const std::string line = pending.substr(0, end);
        std::lock_guard<std::mutex> lock(mutex);
        if (line.find("connected to ") != std::string::npos) connected = true;
        if (line.find("dropped") != std::string::npos || line.find("cannot keep") != std::string::npos) {
          ++dropped_lines;
          std::fprintf(stderr, "%s\n", line.c_str());
        }
        const std::string kept = "morvane-cli gallery: kept ";
        if (line.rfind(kept, 0) == 0) {
          const auto it = sent.find(line.substr(kept.size()));
          if (it != sent.end())
            latencies_ms.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
        }
      }
    }
  });
  for (int k = 0; k < 200; ++k) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (connected) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  // The stations: a connection each, as each station has its own.
  std::vector<std::unique_ptr<platform::MqttClient>> clients;
  for (int s = 0; s < connections; ++s) {
    platform::MqttOptions o;
    o.host = "127.0.0.1";
    o.port = broker.port();
    o.client_id = "load-" + std::to_string(s);
    clients.push_back(std::make_unique<platform::MqttClient>(o));
    clients.back()->Start();
  }
  for (int k = 0; k < 400; ++k) {
    if (std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->Connected(); })) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const size_t connected_clients = static_cast<size_t>(
      std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->Connected(); }));
  // Pictures of noise, the size a busy picture has.
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> pngs;
  for (int k = 0; k < 16; ++k) {
    std::vector<uint8_t> gray(160 * 120);
    for (auto& v : gray) v = static_cast<uint8_t>(random() % 64 + 96);
    const std::string png = web::EncodeGrayPng(gray.data(), 160, 120);
    pngs.emplace_back(png.begin(), png.end());
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long rss_start = RssKb(gallery);
  long rss_mid = -1;
  const auto begin = Clock::now();
  for (int k = 0; k < seconds; ++k) {
    const std::string name = NameAt(k);
    for (int s = 0; s < stations; ++s) {
      // The stations spread over the second, as real ones are.
      const auto at = begin + std::chrono::milliseconds(1000LL * k) +
                      std::chrono::microseconds(1000000LL * s / stations);
      std::this_thread::sleep_until(at);
      const std::string call = "LOAD" + std::to_string(s);
      PictureRecord r;
      r.name = name;
      r.utc = name.substr(0, 10) + "T" + name.substr(11, 2) + ":" + name.substr(13, 2) + ":" +
              name.substr(15, 2) + "Z";
      r.receiver = "enhanced";
      r.snr_db = 20.0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        sent[call + "/" + name] = Clock::now();
      }
      platform::MqttClient& client = *clients[static_cast<size_t>(s % connections)];
      client.Publish("morvane/" + call + "/picture", pngs[(k + s) % pngs.size()], 1, true);
      client.Publish("morvane/" + call + "/picture/meta", PictureMetaJson(r, call), 1, true);
    }
    if (k == seconds / 2) rss_mid = RssKb(gallery);
  }
  const double sending_s = std::chrono::duration<double>(Clock::now() - begin).count();
  const size_t expected = static_cast<size_t>(seconds) * static_cast<size_t>(stations);
  // The last ones in flight.
  for (int k = 0; k < 300; ++k) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (latencies_ms.size() >= expected) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const long rss_end = RssKb(gallery);
  for (auto& c : clients) c->Stop();
  ::kill(gallery, SIGTERM);
  int status = 0;
  ::waitpid(gallery, &status, 0);
  reader.join();

  const size_t files = PngFiles(pictures);
  std::vector<double> l = latencies_ms;
  std::sort(l.begin(), l.end());
  const auto at = [&l](double q) { return l.empty() ? -1.0 : l[std::min(l.size() - 1, static_cast<size_t>(q * l.size()))]; };
  std::printf("gallery load: %d stations x 1 picture/s for %d s (sent in %.1f s), %zu pictures, "
              "%zu of %d connections up\n",
              stations, seconds, sending_s, expected, connected_clients, connections);
  std::printf("  kept: %zu files, %zu lost, %zu lines dropped or failed\n", files,
              files >= expected ? 0 : expected - files, dropped_lines);
  std::printf("  latency, picture published to kept: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu measured)\n",
              at(0.50), at(0.99), l.empty() ? -1.0 : l.back(), l.size());
  std::printf("  gallery RSS: start %ld kB, middle %ld kB, end %ld kB\n", rss_start, rss_mid, rss_end);
  std::printf("  gallery exit: %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return files == expected ? 0 : 1;
}
