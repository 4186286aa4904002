// The client layer through a real broker: what it publishes arrives with
// its retain flag, QoS 1 is acknowledged by id, a refusal is told once with
// the broker's reason, TLS takes the test's CA and no other. The last will
// is the station's test (a station killed).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/mqtt/mqtt_client.h"
#include "support/eventually.h"
#include "support/mosquitto.h"

namespace morvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::Mosquitto;

using testing::Eventually;

struct Seen {
  std::mutex mutex;
  std::atomic<int> connected{0};
  std::vector<std::string> refused;
  std::vector<std::string> disconnected;
  std::vector<int> delivered;
  std::vector<std::string> messages;  // "topic=payload"

  void Listen(MqttClient& c) {
    c.hooks.connected = [this] { ++connected; };
    c.hooks.refused = [this](const std::string& r) {
      std::lock_guard l(mutex);
      refused.push_back(r);
    };
    c.hooks.disconnected = [this](const std::string& r) {
      std::lock_guard l(mutex);
      disconnected.push_back(r);
    };
    c.hooks.delivered = [this](int mid) {
      std::lock_guard l(mutex);
      delivered.push_back(mid);
    };
    c.hooks.message = [this](const std::string& t, const std::vector<uint8_t>& p, bool) {
      std::lock_guard l(mutex);
      messages.push_back(t + "=" + std::string(p.begin(), p.end()));
    };
  }
  bool Delivered(int mid) {
    std::lock_guard l(mutex);
    return std::find(delivered.begin(), delivered.end(), mid) != delivered.end();
  }
};

MqttOptions Local(const Mosquitto& b) {
  MqttOptions o;
  o.host = "127.0.0.1";
  o.port = b.port();
  return o;
}

TEST(MqttClient, PublishesRetainedAndAcknowledgesQos1) {
  Mosquitto broker;
  ASSERT_TRUE(broker.Start());
  // Made first: the client's thread tells it until the client is gone.
  Seen seen;
  MqttClient client(Local(broker));
  seen.Listen(client);
  client.Start();
  ASSERT_TRUE(Eventually([&] { return seen.connected > 0; }));
  const std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0, 0xff, '\n', 7};
  const int mid = client.Publish("morvane/T3ST/picture", bytes, 1, true);
  ASSERT_GT(mid, 0);
  EXPECT_TRUE(Eventually([&] { return seen.Delivered(mid); }));
  const auto got = broker.Read("morvane/T3ST/#", 1, 5);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].topic, "morvane/T3ST/picture");
  EXPECT_EQ(got[0].payload, bytes);  // binary, zero and newline included
  EXPECT_TRUE(got[0].retained);
  client.Stop();
  client.Stop();  // again: nothing
}

TEST(MqttClient, SubscribesAgainAfterTheBrokerCameBack) {
  Mosquitto broker;
  ASSERT_TRUE(broker.Start());
  // Made first: the client's thread tells it until the client is gone.
  Seen seen;
  MqttClient client(Local(broker));
  seen.Listen(client);
  client.Subscribe("morvane/+/status", 1);
  client.Start();
  ASSERT_TRUE(Eventually([&] { return seen.connected == 1; }));
  broker.Kill();
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard l(seen.mutex);
    return !seen.disconnected.empty();
  }));
  EXPECT_FALSE(client.Connected());
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(Eventually([&] { return seen.connected == 2; }, 20s));
  std::this_thread::sleep_for(200ms);  // the subscription on its way
  MqttClient other(Local(broker));
  other.Start();
  ASSERT_TRUE(Eventually([&] { return other.Connected(); }));
  other.Publish("morvane/A1/status", std::string("{\"state\":\"idle\"}"), 1, false);
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard l(seen.mutex);
    return !seen.messages.empty();
  }));
  std::lock_guard l(seen.mutex);
  ASSERT_FALSE(seen.messages.empty());
  EXPECT_EQ(seen.messages[0], "morvane/A1/status={\"state\":\"idle\"}");
}

TEST(MqttClient, WrongCredentialsAreToldOnceWithTheBrokersReason) {
  Mosquitto broker({.user = "station", .password = "right-one"});
  ASSERT_TRUE(broker.Start());
  MqttOptions o = Local(broker);
  o.user = "station";
  o.password = "wrong-one";
  // Made first: the client's thread tells it until the client is gone.
  Seen seen;
  MqttClient client(o);
  seen.Listen(client);
  client.Start();
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard l(seen.mutex);
    return !seen.refused.empty();
  }));
  std::this_thread::sleep_for(2500ms);  // a retry at 1 s, 2 s would be told again
  client.Stop();
  std::lock_guard l(seen.mutex);
  ASSERT_EQ(seen.refused.size(), 1u);
  EXPECT_NE(seen.refused[0].find("not authorised"), std::string::npos) << seen.refused[0];
  EXPECT_EQ(seen.refused[0].find("wrong-one"), std::string::npos);
  EXPECT_EQ(seen.connected, 0);
}

TEST(MqttClient, TlsWithTheTestsCaAndNotWithAnother) {
  Mosquitto broker({.tls = true});
  ASSERT_TRUE(broker.Start());
  Mosquitto other_ca({.tls = true});  // only for its CA
  ASSERT_TRUE(other_ca.Start());
  struct Case {
    std::string cafile;
    bool connects;
  } cases[] = {{broker.ca_file(), true}, {other_ca.ca_file(), false}, {"", false}};
  for (const auto& c : cases) {
    MqttOptions o = Local(broker);
    o.port = broker.tls_port();
    o.tls = true;
    o.cafile = c.cafile;
    // Made first: the client's thread tells it until the client is gone.
    Seen seen;
    MqttClient client(o);
    seen.Listen(client);
    client.Start();
    if (c.connects) {
      EXPECT_TRUE(Eventually([&] { return seen.connected > 0; })) << c.cafile;
    } else {
      std::this_thread::sleep_for(1500ms);
      EXPECT_EQ(seen.connected, 0) << c.cafile;
    }
  }
  MqttOptions o = Local(broker);
  o.tls = true;
  o.cafile = broker.dir() / "no-such-ca.crt";
  MqttClient client(o);
  try {
    client.Start();
    ADD_FAILURE() << "a CA file that is not there was taken";
  } catch (const MqttError& e) {
    EXPECT_NE(e.message.find("no-such-ca.crt"), std::string::npos) << e.message;
  }
}

}  // namespace
}  // namespace morvane::platform
