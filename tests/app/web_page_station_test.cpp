// The desktop program in-process (offscreen) on a private sound server
// with its web page (--web): while the test pattern is played into the
// sink the page's status reads receiving and lines come on its event
// stream; the picture saved appears in /api/pictures and is served.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/desktop.h"
#include "app/station_page.h"
#include "support/qt_app.h"
#include "support/sound_room.h"
#include "support/test_pattern.h"
#include "web/web_client.h"

namespace morvane {
namespace {

using testing::SpinUntil;

TEST(WebPageOfTheWindow, StatusReadsReceivingAndTheSavedPictureIsListed) {
  testing::App();
  testing::SoundRoom room(MORVANE_PRIVATE_PULSE);
  const testing::TempDir& dir = room.dir;
  ASSERT_TRUE(room.Start()) << room.pulse.log();
  room.Use();
  testing::BoxesClosed boxes;

  ProgramOptions options;
  options.callsign = kDefaultCallsign;
  options.autosave = true;
  options.pictures = dir / "pictures";
  auto desktop = std::make_unique<morvane::Desktop>(options, [](Program& p) { p.station_core.autosave_seconds = 5; });
  desktop->Start();
  Program& p = desktop->program();
  ASSERT_TRUE(p.app.receiver_running) << ::testing::PrintToString(boxes.texts);
  std::unique_ptr<web::StationWeb> page = StartStationPage(p, "127.0.0.1:0");
  const int port = page->Port();
  SpinUntil([] { return false; }, 1500);
  EXPECT_NE(testing::Get(port, "/api/status").body.find("\"state\":\"searching\""), std::string::npos);

  testing::Connection events(port, 1);
  events.Send("GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n");

  const std::filesystem::path raw = dir / "pattern.raw";
  testing::WriteRaw(raw, testing::TestPatternSound(12, kSampleRate, 4 * kSampleRate));
  room.Play(raw, false);
  EXPECT_TRUE(SpinUntil([&] {
    return testing::Get(port, "/api/status").body.find("\"state\":\"receiving\"") != std::string::npos;
  }, 20000));
  std::string listed;
  EXPECT_TRUE(SpinUntil([&] {
    listed = testing::Get(port, "/api/pictures").body;
    return listed.find("\"name\":\"") != std::string::npos;
  }, 40000)) << listed;
  const size_t at = listed.find("\"name\":\"") + 8;
  const std::string name = listed.substr(at, listed.find('"', at) - at);
  const auto png = testing::Get(port, "/pictures/" + name);
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.body.size(), std::filesystem::file_size(dir.path / "pictures" / name));

  // What the stream carried meanwhile (its client read nothing until now).
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(events.fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
    got.append(buffer, static_cast<size_t>(n));
  EXPECT_NE(got.find("event: status"), std::string::npos);
  EXPECT_TRUE(got.find("event: line") != std::string::npos || page->StreamsDropped() == 1u);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{});

  desktop.reset();
  page.reset();
}

}  // namespace
}  // namespace morvane
