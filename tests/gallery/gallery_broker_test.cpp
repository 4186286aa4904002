// morvane-cli gallery as a user runs it, against Debian's mosquitto on a
// private port: what stations publish is kept and served, what does not fit
// is dropped with a line, and three stations show on one page in Chromium.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "station/mqtt_publisher.h"
#include "support/headless_chromium.h"
#include "support/mosquitto.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "web/picture_list.h"
#include "web/web_client.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

std::vector<std::string> Files(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (!it->is_directory()) files.push_back(fs::relative(it->path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

using testing::Chromium;
using testing::HaveChromium;
using testing::Output;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// A saved picture of the station's size, its level its own.
std::string StationPng(const fs::path& file, uint8_t level) {
  testing::WritePng(file, 160, 120, level, {{"Receiver", "Enhanced"}, {"Frames averaged", "2"}});
  return Text(file);
}

std::string MetaFor(const std::string& call, const std::string& name, const std::string& utc) {
  PictureRecord r;
  r.name = name;
  r.utc = utc;
  r.receiver = "Enhanced";
  r.frames = 2;
  r.snr_db = 18.5;
  return PictureMetaJson(r, call);
}

// morvane-cli gallery in a folder of the test's own, its standard error kept.
class GalleryRun {
 public:
  // `file_size_limit`: the bytes a file may grow to, as on a disk that is full.
  GalleryRun(const testing::Mosquitto& broker, const fs::path& pictures, long file_size_limit = -1)
      : log_(dir_ / "gallery.log"), web_port_(testing::Rigctld::FreePort()) {
    fs::create_directories(dir_.path / "home");
    pid_ = fork();
    if (pid_ == 0) {
      if (file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
      }
      setenv("HOME", (dir_.path / "home").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (dir_.path / "home/.config").c_str(), 1);
      std::freopen("/dev/null", "r", stdin);
      std::freopen(log_.c_str(), "w", stderr);
      const std::string web = "127.0.0.1:" + std::to_string(web_port_);
      execl(MORVANE_CLI, MORVANE_CLI, "gallery", "--mqtt", broker.url().c_str(), "--pictures",
            pictures.c_str(), "--web", web.c_str(), nullptr);
      _exit(127);
    }
  }
  ~GalleryRun() { Stop(); }
  // Ends it as a service manager does; its exit code.
  int Stop() {
    if (pid_ <= 0) return exit_code_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code_;
  }
  std::string Log() const { return Text(log_); }
  bool WaitConnected() const {
    return WaitFor([this] { return Log().find("connected to ") != std::string::npos; }, 10000);
  }
  int web_port() const { return web_port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(web_port_) + "/"; }

 private:
  testing::TempDir dir_;
  std::string log_;
  int web_port_;
  pid_t pid_ = -1;
  int exit_code_ = -1;
};

// mosquitto_pub of a file's bytes, QoS 1, retained as the stations publish.
void Publish(const testing::Mosquitto& broker, const std::string& topic, const std::string& bytes,
             const fs::path& scratch) {
  std::ofstream(scratch, std::ios::binary) << bytes;
  ASSERT_EQ(testing::mosquitto_detail::Run({"mosquitto_pub", "-h", "127.0.0.1", "-p",
                                            std::to_string(broker.port()), "-q", "1", "-r", "-t", topic,
                                            "-f", scratch.string()}),
            0)
      << topic;
}

TEST(GalleryBroker, KeepsWhatTheStationsPublishAndServesIt) {
  testing::Mosquitto broker;
  ASSERT_TRUE(broker.Start());
  testing::TempDir dir;
  const fs::path pictures = dir.path / "Gallery";
  // R1ABC published before the gallery started: the retained last picture.
  const std::string first = StationPng(dir.path / "a.png", 30);
  Publish(broker, "morvane/R1ABC/picture", first, dir.path / "m");
  Publish(broker, "morvane/R1ABC/picture/meta", MetaFor("R1ABC", "2026-12-23/100007Z.png", "2026-12-23T10:00:07Z"),
          dir.path / "m");
  Publish(broker, "morvane/R1ABC/status", "{\"state\":\"receiving\",\"callsign\":\"R1ABC\"}", dir.path / "m");
  {
    GalleryRun gallery(broker, pictures);
    ASSERT_TRUE(gallery.WaitConnected()) << gallery.Log();
    // UA9XYZ while it runs, its meta first.
    const std::string second = StationPng(dir.path / "b.png", 200);
    Publish(broker, "morvane/UA9XYZ/picture/meta",
            MetaFor("UA9XYZ", "2026-12-23/100100Z.png", "2026-12-23T10:01:00Z"), dir.path / "m");
    Publish(broker, "morvane/UA9XYZ/picture", second, dir.path / "m");
    Publish(broker, "morvane/UA9XYZ/status", "{\"state\":\"searching\"}", dir.path / "m");
    // The files as they end up (a temporary may be there a moment before).
    const std::vector<std::string> kept = {"R1ABC/2026-12-23/100007Z.json", "R1ABC/2026-12-23/100007Z.png",
                                           "UA9XYZ/2026-12-23/100100Z.json", "UA9XYZ/2026-12-23/100100Z.png"};
    WaitFor([&] { return Files(pictures) == kept; }, 10000);
    ASSERT_EQ(Files(pictures), kept) << gallery.Log();
    EXPECT_EQ(Text(pictures / "UA9XYZ/2026-12-23/100100Z.png"), second);

    ASSERT_TRUE(WaitFor([&] {
      return testing::Get(gallery.web_port(), "/api/stations").body.find("searching") != std::string::npos;
    }, 5000));
    const std::string stations = testing::Get(gallery.web_port(), "/api/stations").body;
    EXPECT_NE(stations.find("{\"callsign\":\"R1ABC\",\"state\":\"receiving\",\"last_heard_utc\":\"20"),
              std::string::npos) << stations;
    EXPECT_NE(stations.find("\"last_picture\":\"R1ABC/2026-12-23/100007Z.png\""), std::string::npos);
    EXPECT_NE(stations.find("{\"callsign\":\"UA9XYZ\",\"state\":\"searching\""), std::string::npos);
    const std::string one = testing::Get(gallery.web_port(), "/api/pictures?station=UA9XYZ").body;
    EXPECT_NE(one.find("\"name\":\"UA9XYZ/2026-12-23/100100Z.png\""), std::string::npos) << one;
    EXPECT_NE(one.find("\"snr_db\":18.5"), std::string::npos) << one;
    EXPECT_EQ(one.find("R1ABC"), std::string::npos) << one;
    const testing::Reply png = testing::Get(gallery.web_port(), "/pictures/R1ABC/2026-12-23/100007Z.png");
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(png.body, first);
    EXPECT_EQ(gallery.Stop(), 0);
    EXPECT_NE(gallery.Log().find("morvane-cli gallery: stopped"), std::string::npos) << gallery.Log();
  }
  // Started again, the retained pictures come again: kept once.
  GalleryRun again(broker, pictures);
  ASSERT_TRUE(again.WaitConnected()) << again.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(Files(pictures).size(), 4u) << again.Log();
  EXPECT_EQ(again.Log().find("dropped"), std::string::npos) << again.Log();
}

TEST(GalleryBroker, DropsWhatDoesNotFitWithOneLineNamingTheTopic) {
  testing::Mosquitto broker;
  ASSERT_TRUE(broker.Start());
  testing::TempDir dir;
  const fs::path pictures = dir.path / "Gallery";
  GalleryRun gallery(broker, pictures);
  ASSERT_TRUE(gallery.WaitConnected()) << gallery.Log();
  const std::string good = StationPng(dir.path / "g.png", 50);
  const std::string small = (testing::WritePng(dir.path / "s.png", 80, 60, 5, {}), Text(dir.path / "s.png"));
  struct Case {
    std::string topic, payload, why;
  };
  const std::vector<Case> cases = {
      {"morvane/R1ABC/picture", "GIF89a", "not a PNG of 160x120 pixels"},
      {"morvane/R1ABC/picture/meta", MetaFor("UA9XYZ", "2026-12-23/100007Z.png", "2026-12-23T10:00:07Z"),
       "not the topic's"},
      {"morvane/R2ABC/picture", small, "not a PNG of 160x120 pixels"},
      {"morvane/../picture", good, "does not fit a folder name"},
      {"morvane/R3ABC/picture", std::string(1024 * 1024 + 1, 'x'), "over 1 MB"},
      {"morvane/R4ABC/status", "up", "status is not JSON"},
  };
  for (const Case& c : cases) Publish(broker, c.topic, c.payload, dir.path / "m");
  // A good pair after them: once it is kept, the others have been read.
  Publish(broker, "morvane/R9END/picture", good, dir.path / "m");
  Publish(broker, "morvane/R9END/picture/meta", MetaFor("R9END", "2026-12-23/100007Z.png", "2026-12-23T10:00:07Z"),
          dir.path / "m");
  const std::vector<std::string> kept = {"R9END/2026-12-23/100007Z.json", "R9END/2026-12-23/100007Z.png"};
  WaitFor([&] { return Files(pictures) == kept; }, 10000);
  ASSERT_EQ(Files(pictures), kept) << gallery.Log();
  const std::string log = gallery.Log();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic);
    EXPECT_EQ(Count(log, "morvane-cli gallery: " + c.topic + ": dropped: "), 1u) << log;
    EXPECT_NE(log.find(c.why), std::string::npos) << log;
  }
}

TEST(GalleryBroker, AFolderThatCannotTakeAPictureIsSaidAndLeavesNothingHalfWritten) {
  testing::Mosquitto broker;
  ASSERT_TRUE(broker.Start());
  testing::TempDir dir;
  const fs::path pictures = dir.path / "Gallery";
  // Files of at most 4 KB (its log's lines fit): a picture of noise, some
  // 16 KB, cannot be written whole.
  GalleryRun gallery(broker, pictures, 4096);
  ASSERT_TRUE(gallery.WaitConnected()) << gallery.Log();
  std::vector<uint8_t> noise(160 * 120);
  std::mt19937 random(3);
  for (auto& v : noise) v = static_cast<uint8_t>(random());
  const std::string png = web::EncodeGrayPng(noise.data(), 160, 120);
  ASSERT_GT(png.size(), 4096u);
  Publish(broker, "morvane/R1ABC/picture", png, dir.path / "m");
  Publish(broker, "morvane/R1ABC/picture/meta", MetaFor("R1ABC", "2026-12-23/100007Z.png", "2026-12-23T10:00:07Z"),
          dir.path / "m");
  ASSERT_TRUE(WaitFor([&] { return gallery.Log().find("cannot keep") != std::string::npos; }, 10000))
      << gallery.Log();
  const std::string log = gallery.Log();
  EXPECT_NE(log.find("morvane-cli gallery: cannot keep the picture of R1ABC: " + pictures.string() +
                     "/R1ABC/2026-12-23"),
            std::string::npos) << log;
  EXPECT_NE(log.find("File too large"), std::string::npos) << log;
  EXPECT_EQ(Files(pictures), std::vector<std::string>{}) << "no half-written file, no temporary";
  // It goes on: the page still answers.
  EXPECT_EQ(testing::Get(gallery.web_port(), "/api/pictures").body, "[]");
  EXPECT_EQ(gallery.Stop(), 0);
}

// Three stations publishing through their own publisher (the code
// morvane-cli station --mqtt runs), one gallery, its page in a browser.
TEST(GalleryBroker, ThreeStationsAndTheirPicturesOnTheGallerysPageInChromium) {
  if (!HaveChromium()) GTEST_SKIP() << "chromium is not installed (scripts/deps.sh)";
  testing::Mosquitto broker;
  ASSERT_TRUE(broker.Start());
  testing::TempDir dir;
  const fs::path gallery_pictures = dir.path / "Gallery";
  GalleryRun gallery(broker, gallery_pictures);
  ASSERT_TRUE(gallery.WaitConnected()) << gallery.Log();

  const std::vector<std::string> calls = {"R1ABC", "UA9XYZ", "EW1AA"};
  std::vector<std::unique_ptr<MqttPublisher>> stations;
  for (size_t k = 0; k < calls.size(); ++k) {
    const fs::path own = dir.path / calls[k];
    MqttPublishOptions options;
    options.broker.host = "127.0.0.1";
    options.broker.port = broker.port();
    options.callsign = calls[k];
    options.pictures = own;
    options.identity = {"null sink", "enhanced", calls[k], "0.1.0", "2026-12-23T09:00:00Z"};
    auto station = std::make_unique<MqttPublisher>(options);
    station->Start();
    for (int p = 0; p < 2; ++p) {
      PictureRecord r;
      r.name = "2026-12-23/10000" + std::to_string(p) + "Z.png";
      r.path = (own / r.name).string();
      r.utc = "2026-12-23T10:00:0" + std::to_string(p) + "Z";
      r.receiver = "enhanced";
      r.frames = 1 + p;
      r.snr_db = 20.0 + static_cast<double>(k);
      StationPng(own / r.name, static_cast<uint8_t>(60 * k + 20 * p));
      station->PictureSaved(r);
    }
    StationStatus status;
    status.receiving = true;
    station->StatusChanged(status, false);
    stations.push_back(std::move(station));
  }
  ASSERT_TRUE(WaitFor([&] {
    const auto files = Files(gallery_pictures);
    return files.size() == 12 && std::none_of(files.begin(), files.end(), [](const std::string& f) {
             return fs::path(f).filename().string().front() == '.';
           });
  }, 15000)) << gallery.Log();
  ASSERT_TRUE(WaitFor([&] { return Count(testing::Get(gallery.web_port(), "/api/stations").body, "receiving") == 3; },
                      10000))
      << testing::Get(gallery.web_port(), "/api/stations").body;

  const std::string dom = Output(Chromium(dir.path / "profile", "--virtual-time-budget=5000 --dump-dom " +
                                          gallery.url()));
  ASSERT_FALSE(dom.empty());
  const size_t errors = dom.find("<pre id=\"errors\">");
  ASSERT_NE(errors, std::string::npos);
  EXPECT_EQ(dom.substr(errors + 17, 6), "</pre>") << dom.substr(errors, 300);
  EXPECT_NE(dom.find("data-rows=\"3\""), std::string::npos);
  for (const std::string& call : calls) {
    SCOPED_TRACE(call);
    // Its row, receiving, with its last picture.
    const size_t row = dom.find("<tr data-callsign=\"" + call + "\">");
    ASSERT_NE(row, std::string::npos) << dom.substr(0, 4000);
    const std::string cells = dom.substr(row, dom.find("</tr>", row) - row);
    EXPECT_NE(cells.find("<td>receiving</td>"), std::string::npos) << cells;
    EXPECT_NE(cells.find("src=\"pictures/" + call + "/2026-12-23/100001Z.png\""), std::string::npos) << cells;
    // Both its pictures in the gallery, drawn at their size.
    for (const char* p : {"100000Z.png", "100001Z.png"})
      EXPECT_NE(dom.find("data-name=\"" + call + "/2026-12-23/" + p + "\" data-station=\"" + call +
                         "\" data-shown=\"160x120\""),
                std::string::npos)
          << p;
  }
  for (auto& s : stations) s->Stop();
}

TEST(GalleryCommand, RefusesWhatItCannotUseAndSaysWhy) {
  testing::TempDir dir;
  const std::string open_file = dir / "open.txt";
  std::ofstream(open_file) << "user:secret\n";
  ::chmod(open_file.c_str(), 0644);
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"gallery"}, "--mqtt URL is needed"},
      {{"gallery", "--mqtt", "http://127.0.0.1"}, "http://127.0.0.1"},
      {{"gallery", "--mqtt", "mqtt://127.0.0.1", "--web", "nowhere"}, "--web"},
      {{"gallery", "--mqtt", "mqtt://127.0.0.1", "--mqtt-credentials", open_file}, open_file},
      {{"gallery", "--mqtt", "mqtts://127.0.0.1", "--mqtt-cafile", dir / "none.crt"}, "none.crt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const testing::ToolRun run = testing::RunTool(MORVANE_CLI, c.args);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("morvane-cli gallery: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
  }
  const testing::ToolRun help = testing::RunTool(MORVANE_CLI, {"gallery", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--mqtt-credentials"), std::string::npos);
}

}  // namespace
}  // namespace morvane
