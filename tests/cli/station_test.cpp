// morvane-cli station as a service meets it: the real tool on a private
// sound server, pictures played into its null sink, the server killed
// under it, SIGTERM while a picture comes in, and its page in a browser.
#include <algorithm>
#include <memory>

#include "cli/station_fixture.h"
#include "support/headless_chromium.h"
#include "web/web_client.h"

namespace morvane {
namespace {

class Station : public StationRun {};

TEST_F(Station, SavesEachReceptionThroughServerRestartsAndLogsIt) {
  fs::create_directories(dir_.path / "config/morvane");
  std::ofstream(dir_.path / "config/morvane/station.ini")
      << "[station]\ncallsign=TEST1\n\n[receive]\nreceiver=enhanced\naverage=1\nsquelch_db=3\n";
  Start({"--pictures", pictures().string(), "--log", dir_ / "receptions.jsonl"});
  EXPECT_NE(Err().find("with the enhanced receiver"), std::string::npos) << "station.ini read: " << Err();

  Play();
  ASSERT_TRUE(WaitFor([&] { return Files(pictures()).size() == 1; }, 6000)) << Err();

  // The sound server gone three times in a row: said, tried again, back.
  for (int k = 0; k < 3; ++k) {
    pulse_.Kill(SIGKILL);
    // A killed server's pid file names it until it is reaped.
    fs::remove(fs::path(pulse_.runtime_dir()) / "pulse/pid");
    ASSERT_TRUE(pulse_.Start()) << pulse_.log();
  }
  ASSERT_TRUE(WaitFor([&] { return Err().find("the sound input is back") != std::string::npos; }, 6000))
      << Err();
  EXPECT_NE(Err().find("the sound input stopped: "), std::string::npos) << Err();
  // Back for good once the last retry has come round.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  Play();
  EXPECT_TRUE(WaitFor([&] { return Files(pictures()).size() == 2; }, 6000)) << "saving goes on\n" << Err();

  // SIGTERM in the middle of a picture: it ends within 2 s, the
  // reception's picture saved, nothing half-written.
  Play(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  EXPECT_EQ(Stop(SIGTERM), 0) << Err();
  const std::vector<fs::path> files = Files(pictures());
  EXPECT_EQ(files.size(), 3u) << Err();
  ExpectWholePictures(files);

  // One line a reception, each naming its last picture, there in the folder.
  const std::vector<std::string> lines = Lines(dir_.path / "receptions.jsonl");
  ASSERT_EQ(lines.size(), 3u) << Text(dir_.path / "receptions.jsonl");
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    EXPECT_NE(line.find("\"callsign\":\"TEST1\""), std::string::npos);
    EXPECT_NE(line.find("\"receiver\":\"enhanced\""), std::string::npos);
    const size_t at = line.find("\"last_picture\":\"");
    ASSERT_NE(at, std::string::npos);
    const std::string name = line.substr(at + 16, line.find('"', at + 16) - at - 16);
    EXPECT_TRUE(fs::exists(pictures() / name)) << name;
  }
}

TEST_F(Station, OptionsOverTheStationSettingsAndNoiseSavesNothing) {
  fs::create_directories(dir_.path / "config/morvane");
  std::ofstream(dir_.path / "config/morvane/station.ini") << "[receive]\nreceiver=enhanced\nsquelch_db=x\n";
  // The squelch at its top: the clean pattern reads near 20 dB, still above.
  Start({"--pictures", pictures().string(), "--receiver", "exact", "--squelch", "15",
         "--autosave-interval", "5"});
  EXPECT_NE(Err().find("with the exact receiver"), std::string::npos) << Err();
  EXPECT_NE(Err().find("station.ini: receive/squelch_db is 'x', not 0 to 15"), std::string::npos) << Err();
  // Silence alone: nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_TRUE(Files(pictures()).empty());
  Play();
  EXPECT_TRUE(WaitFor([&] { return !Files(pictures()).empty(); }, 6000)) << Err();
  EXPECT_EQ(Stop(SIGINT), 0);
  ExpectWholePictures(Files(pictures()));
}

TEST_F(Station, NoSoundServerIsWaitedForNotAnEnd) {
  pulse_.Kill(SIGKILL);
  Start({"--pictures", pictures().string()});
  EXPECT_TRUE(WaitFor([&] { return Err().find("trying again every 2 s") != std::string::npos; }, 3000))
      << Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_TRUE(pulse_.Start()) << pulse_.log();
  EXPECT_TRUE(WaitFor([&] { return Err().find("the sound input is back") != std::string::npos; }, 5000))
      << Err();
  Play();
  EXPECT_TRUE(WaitFor([&] { return !Files(pictures()).empty(); }, 6000)) << Err();
  EXPECT_EQ(Stop(SIGHUP), 0);
}

// The page of the running service in a real browser while a picture
// comes in and after it is saved, and its API against the folder.
TEST_F(Station, PageShowsTheReceptionLiveAndItsPictureAfterwards) {
  if (!testing::HaveChromium()) GTEST_SKIP() << "chromium is not installed (scripts/deps.sh)";
  // Left half white, right half black, as the tool's encoder takes it.
  {
    std::ofstream pgm(dir_.path / "halves.pgm", std::ios::binary);
    pgm << "P5\n160 120\n255\n";
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) pgm.put(static_cast<char>(x < 80 ? 255 : 0));
  }
  const fs::path signal = dir_.path / "halves.wav";
  ASSERT_EQ(std::system((std::string(MORVANE_CLI) + " encode " + (dir_ / "halves.pgm") + " -o " +
                         signal.string() + " --frames 20 >/dev/null 2>&1").c_str()), 0);

  const int port = FreePort();
  const std::string at = "127.0.0.1:" + std::to_string(port);
  // Streams end each second and the page reconnects: the browser's
  // virtual time stands still while one is open.
  Start({"--pictures", pictures().string(), "--callsign", "TEST2", "--autosave-interval", "5", "--web", at},
        "receiving from", {"MORVANE_WEB_STREAM_SECONDS=1"});
  EXPECT_NE(Err().find("the station's web page is at http://" + at + "/"), std::string::npos) << Err();
  EXPECT_TRUE(WaitFor([&] { return Field(testing::Get(port, "/api/status").body, "state") == "searching"; },
                      5000)) << testing::Get(port, "/api/status").body;

  {
    // The port taken: said, naming it, with the usage exit code.
    const std::string second = std::string(MORVANE_CLI) + " station --pictures " + (dir_ / "other") +
                               " --web " + at + " 2>" + (dir_ / "second.txt");
    EXPECT_EQ(WEXITSTATUS(pulse_.Run(second)), 2);
    const std::string said = Text(dir_.path / "second.txt");
    EXPECT_NE(said.find(at), std::string::npos) << said;
    EXPECT_NE(said.find("in use"), std::string::npos) << said;
  }

  room_.Play(signal, false);
  ASSERT_TRUE(WaitFor([&] { return Field(testing::Get(port, "/api/status").body, "state") == "receiving"; },
                      8000)) << Err();
  const std::string during =
      testing::Output(testing::Chromium(dir_.path / "profile", "--virtual-time-budget=3000 --dump-dom http://" + at + "/"));
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(testing::Between(during, "<pre id=\"errors\">", "</pre>"), "");
  EXPECT_EQ(testing::Between(during, "id=\"state\" data-state=\"", "\""), "receiving");
  EXPECT_GT(std::atoi(testing::Between(during, "data-lines=\"", "\"").c_str()), 10)
      << "the live picture fills in";
  EXPECT_GT(std::atoi(testing::Between(during, "data-rows=\"", "\"").c_str()), 5) << "the waterfall runs";
  const std::string receiving = testing::Get(port, "/api/status").body;
  EXPECT_NE(Field(receiving, "level_dbfs"), "null") << receiving;
  EXPECT_NE(Field(receiving, "snr_db"), "null") << receiving;

  // The first picture saved while the reception goes on (every 5 s): the
  // live picture is the one sent, white on the left, black on the right.
  ASSERT_TRUE(WaitFor([&] { return !Files(pictures()).empty(); }, 10000)) << Err();
  int width = 0, height = 0;
  const auto live = testing::DecodeGray(testing::Get(port, "/live.png").body, width, height);
  ASSERT_EQ(width, 160);
  ASSERT_EQ(height, 120);
  // The middles of the halves: where a line starts is the receiver's to find.
  double left = 0, right = 0;
  for (const auto& row : live)
    for (int x = 30; x < 70; ++x) {
      left += row[x];
      right += row[x + 60];
    }
  left /= 40.0 * 120;
  right /= 40.0 * 120;
  EXPECT_GT(left, 150) << "the white half";
  EXPECT_LT(right, 60) << "the black half";

  // The reception over and saved: the status searching again.
  EXPECT_TRUE(WaitFor([&] { return Field(testing::Get(port, "/api/status").body, "state") == "searching"; },
                      25000)) << Err();
  ASSERT_FALSE(Files(pictures()).empty()) << Err();
  const std::string after =
      testing::Output(testing::Chromium(dir_.path / "profile", "--virtual-time-budget=3000 --dump-dom http://" + at + "/"));
  EXPECT_EQ(testing::Between(after, "<pre id=\"errors\">", "</pre>"), "");
  EXPECT_EQ(testing::Between(after, "id=\"state\" data-state=\"", "\""), "searching");

  // The API and the gallery against the folder: every picture saved is
  // listed, newest first, with its size and served whole.
  std::vector<fs::path> files = Files(pictures());
  std::sort(files.begin(), files.end(), std::greater<>());
  const std::string listed = testing::Get(port, "/api/pictures").body;
  size_t from = 0;
  for (const fs::path& file : files) {
    const std::string name = fs::relative(file, pictures()).string();
    SCOPED_TRACE(name);
    from = listed.find("\"name\":\"" + name + "\"", from);
    ASSERT_NE(from, std::string::npos) << listed;
    EXPECT_EQ(Field(listed, "bytes", from), std::to_string(fs::file_size(file)));
    EXPECT_EQ(Field(listed, "receiver", from), "exact");
    EXPECT_EQ(Field(listed, "utc", from).substr(0, 10), name.substr(0, 10));
    EXPECT_NE(after.find("data-name=\"" + name + "\""), std::string::npos) << "in the gallery";
    const testing::Reply png = testing::Get(port, "/pictures/" + name);
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(png.body.size(), fs::file_size(file));
  }
  EXPECT_EQ(listed.find("\"name\":\"", from + 1), std::string::npos) << "nothing else listed: " << listed;
  const std::string status = testing::Get(port, "/api/status").body;
  EXPECT_EQ(Field(status, "callsign"), "TEST2");
  EXPECT_EQ(Field(status, "receiver"), "exact");
  EXPECT_GE(std::atoi(Field(status, "frames").c_str()), 15) << status;

  // SIGTERM with an event stream open: ended within 2 s, whole files only.
  testing::Connection events(port, 1);
  events.Send("GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n");
  char head[512];
  EXPECT_GT(::recv(events.fd, head, sizeof head, 0), 0) << "the stream is open";
  EXPECT_EQ(Stop(SIGTERM), 0) << Err();
  ExpectWholePictures(Files(pictures()));
}

// The streams open for good, as a browser keeps them: a stop still ends
// the service within 2 s. And what --web refuses, before anything starts.
TEST_F(Station, StopEndsThePageWithItsStreamsOpenAndBadAddressesAreRefused) {
  const int port = FreePort();
  Start({"--pictures", pictures().string(), "--web", std::to_string(port)});
  EXPECT_NE(Err().find("the station's web page is at http://127.0.0.1:" + std::to_string(port) + "/"),
            std::string::npos) << "a port alone is loopback's: " << Err();
  std::vector<std::unique_ptr<testing::Connection>> streams;
  for (int k = 0; k < 3; ++k) {
    streams.push_back(std::make_unique<testing::Connection>(port, 2));
    streams.back()->Send("GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n");
    char head[512];
    EXPECT_GT(::recv(streams.back()->fd, head, sizeof head, 0), 0) << "stream " << k;
  }
  EXPECT_EQ(Stop(SIGTERM), 0) << Err();

  const struct {
    std::vector<std::string> args;
    const char* said;
  } refused[] = {
      {{"--web", "127.0.0.1"}, "--web: web address 127.0.0.1 is not ADDRESS:PORT"},
      {{"--web", "127.0.0.1:65536"}, "the port is not a number from 0 to 65535"},
      {{"--web", "8073", "--no-web"}, "--web and --no-web exclude each other"},
  };
  for (const auto& c : refused) {
    std::string command = std::string(MORVANE_CLI) + " station --pictures " + (dir_ / "other");
    for (const std::string& a : c.args) command += " " + a;
    SCOPED_TRACE(command);
    EXPECT_EQ(WEXITSTATUS(pulse_.Run(command + " 2>" + (dir_ / "refused.txt"))), 2);
    const std::string said = Text(dir_.path / "refused.txt");
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("receiving from"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace morvane
