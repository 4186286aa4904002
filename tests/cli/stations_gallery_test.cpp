// Three morvane-cli stations and one morvane-cli gallery on one machine:
// the stations hear the same played signal on a private sound server and
// publish to a private mosquitto; the gallery keeps each one's picture
// (the very bytes the station saved) and its page, in headless Chromium,
// shows the three with their pictures.
#include <spawn.h>
#include <unistd.h>


#include "cli/station_fixture.h"
#include "support/headless_chromium.h"
#include "support/mosquitto.h"
#include "support/temp_dir.h"
#include "web/web_client.h"

namespace morvane {
namespace {

using testing::Chromium;
using testing::HaveChromium;
using testing::Output;

class StationsAndGallery : public StationRun {
 protected:
  void TearDown() override {
    for (const pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    StationRun::TearDown();
  }
  // morvane-cli with the sound server's environment, standard error into `err`.
  void Spawn(std::vector<std::string> args, const fs::path& err) {
    args.insert(args.begin(), MORVANE_CLI);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"HOME=" + pulse_.home(), "XDG_RUNTIME_DIR=" + pulse_.runtime_dir(),
                                    "PULSE_SERVER=" + pulse_.server(),
                                    "XDG_CONFIG_HOME=" + dir_ / "config", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, MORVANE_CLI, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    pids_.push_back(pid);
  }
  std::vector<pid_t> pids_;
};

std::vector<fs::path> Pngs(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const fs::path& f : Files(folder))
    if (f.extension() == ".png" && f.filename().string().front() != '.') found.push_back(f);
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(StationsAndGallery, ThreeStationsAndOneGalleryOnOneMachineShowOnItsPage) {
  if (!HaveChromium()) GTEST_SKIP() << "chromium is not installed (scripts/deps.sh)";
  testing::Mosquitto broker;
  ASSERT_TRUE(broker.Start());
  const int web_port = testing::Rigctld::FreePort();
  const fs::path gallery = dir_.path / "gallery";
  Spawn({"gallery", "--mqtt", broker.url(), "--pictures", gallery.string(), "--web",
         "127.0.0.1:" + std::to_string(web_port)},
        dir_ / "gallery.txt");
  const std::vector<std::string> calls = {"R1ABC", "UA9XYZ", "EW1AA"};
  for (const std::string& call : calls)
    Spawn({"station", "--pictures", (dir_.path / call).string(), "--callsign", call, "--mqtt", broker.url(),
           "--squelch", "3"},
          dir_.path / (call + ".txt"));
  for (const std::string& call : calls)
    ASSERT_TRUE(WaitFor([&] { return Text(dir_.path / (call + ".txt")).find("receiving from") != std::string::npos; },
                        5000))
        << Text(dir_.path / (call + ".txt"));
  ASSERT_TRUE(WaitFor([&] { return Text(dir_.path / "gallery.txt").find("connected to") != std::string::npos; }, 5000))
      << Text(dir_.path / "gallery.txt");
  Play();

  // Each station's saved picture, the very bytes, kept in the gallery under its call sign.
  for (const std::string& call : calls) {
    SCOPED_TRACE(call);
    ASSERT_TRUE(WaitFor([&] { return Pngs(dir_.path / call).size() == 1; }, 8000)) << Text(dir_.path / (call + ".txt"));
    const fs::path saved = Pngs(dir_.path / call)[0];
    const fs::path kept = gallery / call / fs::relative(saved, dir_.path / call);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(kept) && fs::exists(fs::path(kept).replace_extension(".json")); }, 10000))
        << Text(dir_ / "gallery.txt");
    EXPECT_EQ(Text(kept), Text(saved));
  }
  EXPECT_EQ(Text(dir_ / "gallery.txt").find("dropped"), std::string::npos) << Text(dir_ / "gallery.txt");
  // The rows as the browser will read them: the page takes them from the
  // store twice a second, so a picture just kept may not be in them yet.
  ASSERT_TRUE(WaitFor([&] {
    const std::string rows = testing::Get(web_port, "/api/stations").body;
    for (const std::string& call : calls)
      if (rows.find("\"last_picture\":\"" + call + "/") == std::string::npos) return false;
    return true;
  }, 5000)) << testing::Get(web_port, "/api/stations").body;

  const std::string dom = Output(Chromium(dir_.path / "profile", std::string("--virtual-time-budget=5000 --dump-dom ") +
                                          "http://127.0.0.1:" + std::to_string(web_port) + "/"));
  ASSERT_FALSE(dom.empty());
  const size_t errors = dom.find("<pre id=\"errors\">");
  ASSERT_NE(errors, std::string::npos);
  EXPECT_EQ(dom.substr(errors + 17, 6), "</pre>") << dom.substr(errors, 300);
  for (const std::string& call : calls) {
    SCOPED_TRACE(call);
    const size_t row = dom.find("<tr data-callsign=\"" + call + "\">");
    ASSERT_NE(row, std::string::npos) << dom.substr(0, 4000);
    const std::string cells = dom.substr(row, dom.find("</tr>", row) - row);
    EXPECT_NE(cells.find("src=\"pictures/" + call + "/"), std::string::npos) << cells;
    EXPECT_NE(dom.find("data-station=\"" + call + "\" data-shown=\"160x120\""), std::string::npos);
  }
}

}  // namespace
}  // namespace morvane
