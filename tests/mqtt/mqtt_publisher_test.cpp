// The publisher without a sound card: an outbox left by an earlier run is
// published oldest first once the broker is there, and what in it is not a
// picture of the folder (a deleted one, a path out of it) is dropped with a
// line naming it; the station's hooks only queue, broker or none.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "station/mqtt_publisher.h"
#include "support/eventually.h"
#include "support/mosquitto.h"
#include "support/temp_dir.h"
#include "web/picture_list.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::Eventually;

std::string WritePicture(const fs::path& folder, const std::string& name, uint8_t gray) {
  std::vector<uint8_t> pixels(160 * 120, gray);
  const std::string png = web::EncodeGrayPng(pixels.data(), 160, 120);
  fs::create_directories((folder / name).parent_path());
  std::ofstream(folder / name, std::ios::binary) << png;
  return png;
}

MqttPublishOptions Options(const testing::Mosquitto& broker, const fs::path& pictures) {
  MqttPublishOptions o;
  o.broker.host = "127.0.0.1";
  o.broker.port = broker.port();
  o.callsign = "PUB1";
  o.pictures = pictures;
  o.identity = {"vmic", "Enhanced", "PUB1", "0.1.0", "2027-01-03T10:00:00Z"};
  o.status_every = 1s;
  return o;
}

TEST(MqttPublisher, AnEarlierOutboxIsPublishedOldestFirstAndWhatIsNotAPictureDropped) {
  testing::TempDir dir;
  const fs::path pictures = dir.path / "pictures";
  const std::string first = WritePicture(pictures, "2027-01-03/101500Z.png", 40);
  const std::string second = WritePicture(pictures, "2027-01-03/101530Z.png", 200);
  std::ofstream(dir.path / "secret.png") << "not for the broker";
  std::ofstream(pictures / kMqttOutboxName) << "2027-01-03/101500Z.png\n../secret.png\n"
                                               "2027-01-03/101510Z.png\n2027-01-03/101530Z.png\n";
  testing::Mosquitto broker;
  ASSERT_TRUE(broker.Start());
  testing::MqttSubscriber sub(broker, "morvane/PUB1/#");
  std::this_thread::sleep_for(300ms);

  MqttPublisher publisher(Options(broker, pictures));
  std::mutex mutex;
  std::vector<std::string> said;
  publisher.hooks.said = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    said.push_back(line);
  };
  EXPECT_EQ(publisher.Outbox().size(), 0u) << "read at the start";
  publisher.Start();
  EXPECT_TRUE(Eventually([&] { return publisher.Outbox().empty(); })) << ::testing::PrintToString(said);
  const auto got = sub.WaitFor(
      [](const auto& m) {
        return std::count_if(m.begin(), m.end(), [](const auto& x) { return x.topic == "morvane/PUB1/picture"; }) >= 2;
      },
      5s);
  std::vector<std::vector<uint8_t>> sent;
  for (const auto& m : got)
    if (m.topic == "morvane/PUB1/picture") sent.push_back(m.payload);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::string(sent[0].begin(), sent[0].end()), first);
  EXPECT_EQ(std::string(sent[1].begin(), sent[1].end()), second);
  EXPECT_EQ(ReadMqttOutbox(pictures), std::vector<std::string>{});
  std::lock_guard lock(mutex);
  const std::string all = ::testing::PrintToString(said);
  EXPECT_NE(all.find("../secret.png"), std::string::npos) << all;
  EXPECT_NE(all.find("2027-01-03/101510Z.png"), std::string::npos) << all;
}

TEST(MqttPublisher, StatusOnEveryChangeOfStateAndAgainWhileItStays) {
  testing::TempDir dir;
  testing::Mosquitto broker;
  ASSERT_TRUE(broker.Start());
  testing::MqttSubscriber sub(broker, "morvane/PUB1/status");
  std::this_thread::sleep_for(300ms);
  MqttPublisher publisher(Options(broker, dir.path));
  publisher.Start();
  StationStatus s;
  s.listening = true;
  publisher.StatusChanged(s, false);
  // Before the connection only the latest is kept: it goes out on connecting.
  ASSERT_EQ(sub.WaitFor([](const auto& m) { return !m.empty(); }, 5s).size(), 1u);
  s.receiving = true;
  publisher.StatusChanged(s, false);
  s.level_dbfs = -20;  // the same state: not at once
  publisher.StatusChanged(s, false);
  const auto got = sub.WaitFor([](const auto& m) { return m.size() >= 3; }, 5s);
  ASSERT_GE(got.size(), 3u);
  EXPECT_NE(got[0].Text().find("\"state\":\"searching\""), std::string::npos) << got[0].Text();
  EXPECT_NE(got[1].Text().find("\"state\":\"receiving\""), std::string::npos) << got[1].Text();
  // The third is the periodic one (1 s here), with the latest figures.
  EXPECT_NE(got[2].Text().find("\"level_dbfs\":-20.0"), std::string::npos) << got[2].Text();
  EXPECT_NE(got[2].Text().find("\"callsign\":\"PUB1\""), std::string::npos);
}

TEST(MqttPublisher, TheHooksDoNotWaitForABrokerThatIsNotThere) {
  testing::TempDir dir;
  testing::Mosquitto broker;  // never started: nothing listens on its port
  const std::string png = WritePicture(dir.path, "2027-01-03/101500Z.png", 90);
  MqttPublisher publisher(Options(broker, dir.path));
  publisher.Start();
  Station station;
  publisher.Listen(station);
  PictureRecord r;
  r.name = "2027-01-03/101500Z.png";
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < 1000; ++k) {
    station.hooks.status_changed(station.last_status);
    if (k == 0) station.hooks.picture_saved(r);
  }
  // Queued, not sent: far below one connection attempt's time.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  EXPECT_TRUE(Eventually([&] { return publisher.Outbox() == std::vector<std::string>{r.name}; }));
  EXPECT_EQ(ReadMqttOutbox(dir.path), std::vector<std::string>{r.name}) << "kept for when it is back";
  ASSERT_TRUE(broker.Start());
  EXPECT_TRUE(Eventually([&] { return publisher.Outbox().empty(); }, 15s));
}

}  // namespace
}  // namespace morvane
