// The page in a real browser (headless Chromium) against a station that
// feeds synthetic status, lines, spectrum rows and pictures: the live
// picture fills in, the gallery shows the folder, the status reads, and
// the page logs no errors (it writes them into #errors).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "support/headless_chromium.h"
#include "support/temp_dir.h"
#include "web/station_web.h"
#include "web_client.h"

namespace morvane {
namespace {

using testing::Between;
using testing::Chromium;
using testing::Output;

TEST(WebPage, LivePictureGalleryAndStatusInChromium) {
  if (!testing::HaveChromium()) GTEST_SKIP() << "chromium is not installed (scripts/deps.sh)";
  testing::TempDir dir;
  const auto pictures = dir.path / "Morvane";
  for (int k = 0; k < 3; ++k)
    testing::WritePng(pictures / ("2026-12-23/10000" + std::to_string(k) + "Z.png"), 160, 120,
                      static_cast<uint8_t>(60 * k), {{"Receiver", "Enhanced"}, {"Frames averaged", "2"}});
  // Each event stream ends after a second and the page reconnects: the
  // browser's virtual time stands still while a fetch is open.
  web::WebLimits limits;
  limits.stream_seconds = 1;
  web::StationWeb station(pictures, limits);
  station.Start({"127.0.0.1", 0});
  web::StationStatus status;
  status.state = "receiving";
  status.receiver = "Enhanced";
  status.frames = 5;
  status.syncs_of_10 = 10;
  status.snr_db = 14.5;
  status.callsign = "R1ABC";
  status.version = "0.1.0";
  station.PushStatus(status);

  std::atomic<bool> feeding{true};
  std::thread feeder([&] {
    std::vector<uint8_t> line(web::kLiveWidth);
    web::SpectrumRow row{900, 2600, std::vector<uint8_t>(256, 40), {1200, 1500, 2300}, 10.0};
    for (int k = 0; feeding; ++k) {
      for (int x = 0; x < web::kLiveWidth; ++x) line[x] = static_cast<uint8_t>(x + k);
      station.PushLine(k % web::kLiveHeight, line.data());
      if (k % 10 == 0) station.PushSpectrum(row);
      if (k % 50 == 0) station.PushStatus(status);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const std::string dom = Output(Chromium(dir.path / "profile", "--virtual-time-budget=5000 --dump-dom " + station.Url()));
  if (const char* keep = std::getenv("MORVANE_WEB_SCREENSHOT"))
    Output(Chromium(dir.path / "profile2", "--window-size=1000,900 --virtual-time-budget=5000 --screenshot=" +
                                           std::string(keep) + " " + station.Url()));
  feeding = false;
  feeder.join();

  ASSERT_FALSE(dom.empty());
  EXPECT_EQ(Between(dom, "<pre id=\"errors\">", "</pre>"), "");
  EXPECT_GT(std::atoi(Between(dom, "data-lines=\"", "\"").c_str()), 10) << dom.substr(0, 2000);
  EXPECT_EQ(Between(dom, "id=\"state\" data-state=\"", "\""), "receiving");
  EXPECT_NE(dom.find(">receiving<"), std::string::npos);
  EXPECT_NE(dom.find("14.5 dB"), std::string::npos);
  // The gallery, newest first.
  const size_t p2 = dom.find("data-name=\"2026-12-23/100002Z.png\"");
  const size_t p0 = dom.find("data-name=\"2026-12-23/100000Z.png\"");
  EXPECT_NE(p2, std::string::npos);
  EXPECT_NE(p0, std::string::npos);
  EXPECT_LT(p2, p0);
}

}  // namespace
}  // namespace morvane
