// The desktop program in-process (offscreen) on a private sound server,
// publishing as station.ini's mqtt/ keys say: the test pattern played into
// the sink is saved, and its PNG, its record and the status arrive at a
// broker of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/desktop.h"
#include "app/station_page.h"
#include "support/mosquitto.h"
#include "support/qt_app.h"
#include "support/sound_room.h"
#include "support/test_pattern.h"

namespace morvane {
namespace {

using testing::SpinUntil;

// Matches the whole topic, not a prefix: asking for ".../picture" leaves out ".../picture/meta".
// The order of arrival is kept, and no match gives an empty vector.
std::vector<testing::MqttMessage> On(const std::vector<testing::MqttMessage>& all, const std::string& topic) {
  std::vector<testing::MqttMessage> some;
  for (const auto& m : all)
    if (m.topic == topic) some.push_back(m);
  return some;
}

TEST(StationMqttWindow, TheSavedPictureItsRecordAndTheStatusArrive) {
  testing::App();
  testing::Mosquitto broker;
  ASSERT_TRUE(broker.Start());
  // Subscribed before the publisher starts, with "#" taking in status, picture and meta alike.
  testing::MqttSubscriber sub(broker, "morvane/DL0ABC/#");
  testing::SoundRoom room(MORVANE_PRIVATE_PULSE);
  const testing::TempDir& dir = room.dir;
  ASSERT_TRUE(room.Start()) << room.pulse.log();
  room.Use();
  testing::BoxesClosed boxes;

  ProgramOptions options;
  options.callsign = "DL0ABC";
  options.autosave = true;
  options.pictures = dir / "pictures";
  options.mqtt_url = broker.url();  // as ApplySavedStation takes it from station.ini
  auto desktop = std::make_unique<morvane::Desktop>(options, [](Program& p) { p.station_core.autosave_seconds = 5; });
  desktop->Start();
  Program& p = desktop->program();
  ASSERT_TRUE(p.app.receiver_running) << ::testing::PrintToString(boxes.texts);
  EXPECT_EQ(p.station_in_use.mqtt_url, broker.url());
  std::unique_ptr<MqttPublisher> publisher = StartStationPublisher(p, p.station_in_use);
  ASSERT_NE(publisher, nullptr);
  // Awaited before any sound is played, so this status cannot depend on a reception.
  EXPECT_TRUE(SpinUntil([&] { return !On(sub.Messages(), "morvane/DL0ABC/status").empty(); }, 10000))
      << "the status at once";

  const std::filesystem::path raw = dir / "pattern.raw";
  testing::WriteRaw(raw, testing::TestPatternSound(12, kSampleRate, 4 * kSampleRate));
  room.Play(raw, false);
  // Looks through every status so far, not just the latest, as a newer one may have followed
  // "receiving" between two polls.
  EXPECT_TRUE(SpinUntil([&] {
    for (const auto& m : On(sub.Messages(), "morvane/DL0ABC/status"))
      if (m.Text().find("\"state\":\"receiving\"") != std::string::npos) return true;
    return false;
  }, 20000)) << "a change of state published at once";
  EXPECT_TRUE(SpinUntil([&] { return !On(sub.Messages(), "morvane/DL0ABC/picture/meta").empty(); }, 40000));
  // One copy serves both counts, so a picture arriving later cannot make them disagree. Only meta
  // was waited for, so the picture has to be there by the time its record is.
  const auto all = sub.Messages();
  const auto pictures = On(all, "morvane/DL0ABC/picture");
  const auto meta = On(all, "morvane/DL0ABC/picture/meta");
  ASSERT_EQ(pictures.size(), 1u);
  ASSERT_EQ(meta.size(), 1u);
  const std::string json = meta[0].Text();
  // 8 is the length of "name":" with its quotes and colon, so `at` is the value's first character;
  // the value runs to the next quote. It is a path relative to the pictures folder.
  const size_t at = json.find("\"name\":\"") + 8;
  const std::string name = json.substr(at, json.find('"', at) - at);
  EXPECT_EQ(pictures[0].payload, testing::ReadBytes((dir.path / "pictures" / name).string())) << json;
  EXPECT_NE(json.find("\"callsign\":\"DL0ABC\""), std::string::npos) << json;
  EXPECT_EQ(boxes.texts, std::vector<std::string>{});

  // `p` refers to the desktop's program and must not be used from here on.
  desktop.reset();
  publisher.reset();
  // at(0) throws if no message came, which fails the test.
  EXPECT_EQ(broker.Read("morvane/DL0ABC/status", 1, 5).at(0).Text(), "{\"state\":\"offline\"}");
}

}  // namespace
}  // namespace morvane
