#pragma once
// A connection to an MQTT broker over Eclipse Mosquitto's client library.
// The library's network loop runs on a thread of its own: connecting,
// reconnecting (1 s doubling to 30 s) and the acknowledgements happen
// there, and the hooks are called from it.
//
// Thread safety: Publish and Subscribe may be called from any thread at
// any time between Start and Stop; they queue the message and return (they
// never wait for the network). Start and Stop are called by the owner, not
// from a hook. The hooks run on the client's thread, one at a time (only a
// first connection failing at once is told from Start, on the caller's);
// they must not call Stop.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;

namespace morvane::platform {

// What the broker publishes for a client that goes without saying goodbye.
struct MqttWill {
  std::string topic;
  std::string payload;
  int qos = 1;
  bool retain = true;
};

struct MqttOptions {
  std::string host;
  int port = 1883;
  bool tls = false;
  std::string cafile;  // empty: the system's CAs (/etc/ssl/certs)
  std::string user;    // empty: anonymous
  std::string password;
  std::string client_id;  // empty: one the library makes
  int keepalive_s = 30;
  std::optional<MqttWill> will;
};

struct MqttHooks {
  std::function<void()> connected;
  // The connection lost, or an attempt failed (why: refused, a TLS
  // certificate not trusted, ...); it is tried again.
  std::function<void(const std::string& why)> disconnected;
  // The broker answered the connection with a refusal (its reason): told
  // once until a connection is accepted, and tried again at the longest
  // backoff.
  std::function<void(const std::string& reason)> refused;
  // A QoS 1 message the broker acknowledged, by the id Publish returned.
  std::function<void(int mid)> delivered;
  std::function<void(const std::string& topic, const std::vector<uint8_t>& payload,
                     bool retained)> message;
};

// Raised by Start when the options cannot be used (a CA file that is not
// there or cannot be read). A broker that cannot be reached is not one: it
// is tried again.
struct MqttError {
  std::string message;
};

class MqttClient {
 public:
  explicit MqttClient(MqttOptions options);
  ~MqttClient();  // stops
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  MqttHooks hooks;  // set before Start

  // The loop's thread started and the connection begun; throws MqttError
  // naming what the library refused (a CA file it cannot read, ...).
  void Start();
  // Disconnects and joins the loop's thread. Messages not yet sent are
  // dropped. Calling it again does nothing.
  void Stop();

  // Queued for the broker; returns the message id (the one `delivered`
  // tells for QoS 1), or -1 when the library refused it outright.
  int Publish(const std::string& topic, const std::vector<uint8_t>& bytes, int qos,
              bool retain);
  int Publish(const std::string& topic, const std::string& text, int qos, bool retain);
  // Subscriptions are made again on every connection.
  void Subscribe(const std::string& pattern, int qos);

  bool Connected() const;

  struct State;  // shared with the library's callbacks

 private:
  MqttOptions options_;
  std::unique_ptr<State> state_;
  mosquitto* mosq_ = nullptr;
  bool started_ = false;
};

// The library's name for an error code ("Connection refused", ...).
std::string MqttErrorText(int code);

}  // namespace morvane::platform
