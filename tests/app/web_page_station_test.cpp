// The desktop program in-process (offscreen) on a private sound server
// with its web page (--web): while the test pattern is played into the
// sink the page's status reads receiving and lines come on its event
// stream; the picture saved appears in /api/pictures and is served.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/desktop.h"
#include "app/station_page.h"
#include "support/private_pulse.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "tx/frame_modulator.h"
#include "web/web_client.h"

namespace morvane {
namespace {

using testing::SpinUntil;

TEST(WebPageOfTheWindow, StatusReadsReceivingAndTheSavedPictureIsListed) {
  testing::App();
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path / "pulse");
  testing::PrivatePulse pulse(MORVANE_PRIVATE_PULSE, dir / "pulse");
  ASSERT_TRUE(pulse.Start()) << pulse.log();
  pulse.Use();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> old_config = config ? std::optional<std::string>(config) : std::nullopt;
  setenv("XDG_CONFIG_HOME", (dir.path / "config").c_str(), 1);
  std::vector<std::string> boxes;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&boxes] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->buttons().empty()) return;
    boxes.push_back(box->text().toStdString());
    box->buttons()[0]->click();
  });
  poll.start(20);

  ProgramOptions options;
  options.callsign = kDefaultCallsign;
  options.autosave = true;
  options.pictures = dir / "pictures";
  auto desktop = std::make_unique<morvane::Desktop>(options, [](Program& p) { p.station_core.autosave_seconds = 5; });
  desktop->Start();
  Program& p = desktop->program();
  ASSERT_TRUE(p.app.receiver_running) << ::testing::PrintToString(boxes);
  std::unique_ptr<web::StationWeb> page = StartStationPage(p, "127.0.0.1:0");
  const int port = page->Port();
  SpinUntil([] { return false; }, 1500);
  EXPECT_NE(testing::Get(port, "/api/status").body.find("\"state\":\"searching\""), std::string::npos);

  testing::Connection events(port, 1);
  events.Send("GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n");

  const std::atomic<bool> test_pattern{true};
  FrameModulator mod;
  std::vector<uint8_t> block(kTxBlockBytes), sent(11025, 128);
  for (int f = 0; f < 12; ++f) {
    ModulateFrame(mod, TxFrame{}, test_pattern, block.data());
    sent.insert(sent.end(), block.begin(), block.begin() + kFrameSamples);
  }
  sent.insert(sent.end(), 11025 * 4, 128);
  const std::filesystem::path raw = dir / "pattern.raw";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(sent.data()),
                                             static_cast<std::streamsize>(sent.size()));
  pulse.Run("pacat --playback --raw --format=u8 --rate=11025 --channels=1 -d vsink " + raw.string() +
            " >/dev/null 2>&1 &");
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
  EXPECT_EQ(boxes, std::vector<std::string>{});

  desktop.reset();
  page.reset();
  if (old_config)
    setenv("XDG_CONFIG_HOME", old_config->c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace morvane
