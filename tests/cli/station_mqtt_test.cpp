// morvane-cli station publishing to a broker of the test's own: the played
// picture arrives as the saved PNG's bytes with its record and the status;
// a broker killed and back gets every picture saved meanwhile once, oldest
// first, across a restart of the station too; wrong credentials are said
// without the password; SIGKILL leaves the last will; mqtts takes the test's
// CA and says so clearly of another.
#include <sys/stat.h>

#include "cli/station_fixture.h"
#include "support/mosquitto.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using testing::Mosquitto;
using testing::MqttMessage;
using testing::MqttSubscriber;

// Runs the real station against brokers the tests start themselves, then compares what the broker
// delivers with the PNG files on disk, the outbox file and the station's standard error. The small
// helpers bring these to comparable forms: sorted paths, names relative to the pictures folder,
// messages of one topic. Start returns only once the awaited text is in standard error, and it
// empties err.txt first, so Err() speaks of the latest run alone. A running station has to be
// stopped before the next Start, which overwrites the one process id kept.
class StationMqtt : public StationRun {
 protected:
  std::vector<fs::path> Pngs() const {
    std::vector<fs::path> found;
    // The outbox file lies in the same folder, so the extension decides what counts as a picture.
    for (const fs::path& f : Files(pictures()))
      if (f.extension() == ".png") found.push_back(f);
    // Directory iteration has no promised order. The tests take index 0 as the oldest picture,
    // which holds as long as file names sort by time.
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string Name(const fs::path& png) const {
    // This relative form is what both the record's "name" and the lines of the outbox hold, so it
    // can be compared with either.
    return fs::relative(png, pictures()).string();
  }
  std::string Credentials(const std::string& line) {
    const std::string path = dir_ / "credentials";
    // The unnamed stream closes at the end of this statement, so the line is on disk before the
    // mode changes and the station reads it.
    std::ofstream(path) << line << "\n";
    // Owner only: the station is expected to refuse a credentials file that others can read.
    chmod(path.c_str(), 0600);
    return path;
  }
};

// Matches the whole topic, since a "#" subscription mixes pictures with their records. Arrival
// order is kept, and the order checks rely on that.
std::vector<MqttMessage> On(const std::vector<MqttMessage>& all, const std::string& topic) {
  std::vector<MqttMessage> some;
  for (const auto& m : all)
    if (m.topic == topic) some.push_back(m);
  return some;
}

// "name" of a meta JSON.
std::string MetaName(const MqttMessage& m) {
  const std::string t = m.Text();
  const size_t at = t.find("\"name\":\"");
  if (at == std::string::npos) return "";
  // 8 is the length of "name":" with its quotes and colon. In {"name":"a.png"} the key is found at
  // 1, the value starts at 9 and the closing quote is at 14, so 14 - 1 - 8 = 5 characters are
  // taken. The name must hold no escaped quote.
  return t.substr(at + 8, t.find('"', at + 8) - at - 8);
}

TEST_F(StationMqtt, PublishesThePictureItsRecordAndStatusAndLeavesTheWillWhenKilled) {
  Mosquitto broker;
  ASSERT_TRUE(broker.Start());
  // Subscribed before the station starts, so its messages arrive live and not only as retained
  // copies.
  MqttSubscriber sub(broker, "morvane/MQ1/#");
  Start({"--pictures", pictures().string(), "--callsign", "MQ1", "--mqtt", broker.url(), "--squelch",
         "3"});
  EXPECT_NE(Err().find("publishing to " + broker.url() + " under morvane/MQ1/"), std::string::npos)
      << Err();
  Play();
  ASSERT_TRUE(WaitFor([&] { return Pngs().size() == 1; }, 6000)) << Err();
  // Waiting for the record is enough only because the picture goes out before it: the picture is
  // looked up in this same snapshot without a further wait.
  const auto got = sub.WaitFor(
      [](const auto& m) { return !On(m, "morvane/MQ1/picture/meta").empty(); },
      std::chrono::seconds(10));
  const fs::path png = Pngs()[0];
  const auto pictures_sent = On(got, "morvane/MQ1/picture");
  ASSERT_EQ(pictures_sent.size(), 1u) << Err();
  EXPECT_EQ(pictures_sent[0].payload, testing::ReadBytes(png.string()));
  const auto meta = On(got, "morvane/MQ1/picture/meta");
  ASSERT_EQ(meta.size(), 1u);
  const std::string json = meta[0].Text();
  EXPECT_EQ(MetaName(meta[0]), Name(png)) << json;
  for (const char* key : {"\"utc\":\"", "\"receiver\":", "\"frames\":", "\"snr_db\":",
                          "\"offset_hz\":", "\"clock_ppm\":", "\"callsign\":\"MQ1\""})
    EXPECT_NE(json.find(key), std::string::npos) << key << " in " << json;
  const auto status = On(got, "morvane/MQ1/status");
  ASSERT_FALSE(status.empty());
  EXPECT_NE(status.back().Text().find("\"callsign\":\"MQ1\""), std::string::npos)
      << status.back().Text();
  EXPECT_NE(status.back().Text().find("\"state\":\""), std::string::npos);
  // Retained, for a newcomer: the last picture and its record.
  const auto retained = broker.Read("morvane/MQ1/picture/#", 2, 5);
  ASSERT_EQ(retained.size(), 2u);
  for (const auto& m : retained) EXPECT_TRUE(m.retained) << m.topic;
  // Acknowledged: the outbox is empty again.
  EXPECT_TRUE(WaitFor([&] { return Text(pictures() / "mqtt-outbox.txt").empty(); }, 3000))
      << Text(pictures() / "mqtt-outbox.txt");

  // SIGKILL gives the station no chance to send a farewell, so the offline status read below can
  // only be the will. Stop reports a death by signal as 128 plus its number, here 137.
  EXPECT_EQ(Stop(SIGKILL), 128 + SIGKILL);
  // The broker notices the dead connection at once (the socket closes).
  const auto will = broker.Read("morvane/MQ1/status", 1, 5);
  ASSERT_EQ(will.size(), 1u);
  EXPECT_EQ(will[0].Text(), "{\"state\":\"offline\"}");
  EXPECT_TRUE(will[0].retained);
}

TEST_F(StationMqtt, PicturesSavedWhileTheBrokerIsDownArriveOnceOldestFirst) {
  // The broker keeps the subscriber's session across its own death.
  Mosquitto broker({.persistence = true});
  ASSERT_TRUE(broker.Start());
  MqttSubscriber sub(broker, "morvane/MQ2/picture/#", "morvane-test-sub");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its session written
  // Kept for the second Start: the restarted station must use the same pictures folder to find the
  // outbox left there.
  const std::vector<std::string> args = {"--pictures", pictures().string(), "--callsign", "MQ2",
                                         "--mqtt", broker.url(), "--squelch", "3"};
  Start(args);
  Play();
  ASSERT_TRUE(WaitFor([&] { return Pngs().size() == 1; }, 6000)) << Err();
  ASSERT_FALSE(sub.WaitFor([](const auto& m) { return !m.empty(); }, std::chrono::seconds(10)).empty());
  // Acknowledged all the way (the broker's own redelivery is not the station's).
  ASSERT_TRUE(WaitFor([&] { return Text(pictures() / "mqtt-outbox.txt").empty(); }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  broker.Kill();
  Play();
  ASSERT_TRUE(WaitFor([&] { return Pngs().size() == 2; }, 6000)) << Err();
  // The station stopped and started again while the broker is away: the
  // picture not sent is in the outbox file and is not lost.
  ASSERT_TRUE(WaitFor([&] { return !Text(pictures() / "mqtt-outbox.txt").empty(); }, 2000));
  EXPECT_EQ(Stop(SIGTERM), 0) << Err();
  // Only the second picture is listed, as the first was acknowledged before the broker was killed.
  EXPECT_EQ(Text(pictures() / "mqtt-outbox.txt"), Name(Pngs()[1]) + "\n");
  Start(args);
  EXPECT_TRUE(WaitFor([&] { return Err().find("could not connect to the MQTT broker") != std::string::npos; },
                      3000))
      << Err();
  Play();
  ASSERT_TRUE(WaitFor([&] { return Pngs().size() == 3; }, 6000)) << Err();
  // The restarted station kept the old entry and added the new one after it, so the file itself
  // runs oldest first.
  EXPECT_EQ(Text(pictures() / "mqtt-outbox.txt"), Name(Pngs()[1]) + "\n" + Name(Pngs()[2]) + "\n");

  ASSERT_TRUE(broker.Start());
  // Four, not three: one record for each of the three pictures plus the retained copy sent on
  // resubscribing. Stopping at three could miss the last picture. A timeout here is not checked;
  // the comparisons below would show it.
  sub.WaitFor([](const auto& m) { return On(m, "morvane/MQ2/picture/meta").size() >= 4; },
              std::chrono::seconds(40));
  EXPECT_TRUE(WaitFor([&] { return Text(pictures() / "mqtt-outbox.txt").empty(); }, 5000))
      << Text(pictures() / "mqtt-outbox.txt") << Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // nothing more comes
  // As published, not as kept: the subscriber subscribes again on its
  // reconnection and so also gets the retained last picture.
  std::vector<MqttMessage> all;
  for (const auto& m : sub.Messages())
    if (!m.retained) all.push_back(m);
  std::vector<std::string> names;
  for (const auto& m : On(all, "morvane/MQ2/picture/meta")) names.push_back(MetaName(m));
  const auto pngs = Pngs();
  ASSERT_EQ(pngs.size(), 3u);
  // Comparing the whole list catches a lost, a repeated and a misplaced picture at once.
  EXPECT_EQ(names, (std::vector<std::string>{Name(pngs[0]), Name(pngs[1]), Name(pngs[2])})) << Err();
  const auto sent = On(all, "morvane/MQ2/picture");
  ASSERT_EQ(sent.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(sent[k].payload, testing::ReadBytes(pngs[k].string())) << k;
  EXPECT_EQ(Stop(SIGTERM), 0);
}

TEST_F(StationMqtt, WrongCredentialsAreSaidOnceWithoutThePassword) {
  Mosquitto broker({.user = "station", .password = "the-right-one"});
  ASSERT_TRUE(broker.Start());
  Start({"--pictures", pictures().string(), "--callsign", "MQ3", "--mqtt", broker.url(),
         "--mqtt-credentials", Credentials("station:pw-Wr0ng-42"), "--log", dir_ / "log.jsonl"});
  EXPECT_NE(Err().find(" as station"), std::string::npos) << Err();
  ASSERT_TRUE(WaitFor([&] { return Err().find("refused the connection") != std::string::npos; }, 5000))
      << Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // a retry would be said again
  EXPECT_EQ(Stop(SIGTERM), 0);
  const std::string err = Err();
  EXPECT_NE(err.find("refused the connection: Connection Refused: not authorised"), std::string::npos) << err;
  // First and last match at the same place means exactly one. The search is case-sensitive, so
  // "Refused" in the broker's reason does not count, and the check above rules out that both are
  // npos.
  EXPECT_EQ(err.find("refused"), err.rfind("refused")) << "said once: " << err;
  const std::string log = Text(dir_ / "log.jsonl");
  EXPECT_NE(log.find("refused the connection"), std::string::npos) << log;
  for (const std::string& text : {err, log}) EXPECT_EQ(text.find("pw-Wr0ng-42"), std::string::npos) << text;
}

TEST_F(StationMqtt, TlsWithTheTestsCaAndAClearErrorWithAnother) {
  Mosquitto broker({.tls = true});
  ASSERT_TRUE(broker.Start());
  // The station never connects to this broker; it only lends a CA that did not sign the first
  // one's certificate.
  Mosquitto other({.tls = true});
  ASSERT_TRUE(other.Start());
  Start({"--pictures", pictures().string(), "--callsign", "MQ4", "--mqtt", broker.tls_url(),
         "--mqtt-cafile", other.ca_file()});
  EXPECT_TRUE(WaitFor([&] { return Err().find("could not connect to the MQTT broker 127.0.0.1:" +
                                              std::to_string(broker.tls_port()) + ": ") !=
                                   std::string::npos; },
                      5000))
      << Err();
  EXPECT_NE(Err().find("TLS"), std::string::npos) << Err();
  EXPECT_EQ(Stop(SIGTERM), 0);

  Start({"--pictures", pictures().string(), "--callsign", "MQ4", "--mqtt", broker.tls_url(),
         "--mqtt-cafile", broker.ca_file()});
  EXPECT_TRUE(WaitFor([&] { return Err().find("connected to the MQTT broker") != std::string::npos; },
                      5000))
      << Err();
  const auto status = broker.Read("morvane/MQ4/status", 1, 5);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_NE(status[0].Text().find("\"callsign\":\"MQ4\""), std::string::npos);
  EXPECT_EQ(Stop(SIGTERM), 0);
  // Stopped on purpose: the status says so.
  const auto gone = broker.Read("morvane/MQ4/status", 1, 5);
  ASSERT_EQ(gone.size(), 1u);
  // The same text as the will, so a subscriber sees one offline status however the station ended.
  EXPECT_EQ(gone[0].Text(), "{\"state\":\"offline\"}");
}

TEST_F(StationMqtt, WhatCannotBePublishedEndsBeforeListening) {
  const std::string readable = dir_ / "readable";
  std::ofstream(readable) << "station:pw-0pen-77\n";
  // Set explicitly so that the umask cannot take away the read permission for others that this
  // case needs.
  chmod(readable.c_str(), 0644);
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-credentials", readable, "--callsign", "MQ5"},
       "readable by others than its owner"},
      {{"--mqtt", "mqtt://127.0.0.1:1"}, "needs the station's call sign"},
      {{"--mqtt", "mqtt://127.0.0.1:1", "--callsign", "MQ5/P"}, "the call sign 'MQ5/P' has a '/'"},
      {{"--mqtt", "tcp://127.0.0.1", "--callsign", "MQ5"}, "'tcp://127.0.0.1' is not a broker URL"},
      {{"--mqtt-credentials", readable}, "give --mqtt URL too"},
  };
  for (const Case& c : cases) {
    auto args = c.args;
    args.insert(args.begin(), {"--pictures", pictures().string()});
    // These runs never reach "receiving from", so Start waits for the prefix of the error message
    // instead.
    Start(args, "morvane-cli station: ");
    SCOPED_TRACE(c.said);
    // Signal 0 delivers nothing, so this only waits up to 3 seconds for the tool to end by itself
    // with code 2. If it were still running, Stop would kill it and return -1.
    EXPECT_EQ(Stop(0, 3000), 2) << Err();
    EXPECT_NE(Err().find(c.said), std::string::npos) << Err();
    EXPECT_EQ(Err().find("receiving from"), std::string::npos) << Err();
    EXPECT_EQ(Err().find("pw-0pen-77"), std::string::npos) << Err();
  }
}

}  // namespace
}  // namespace morvane
