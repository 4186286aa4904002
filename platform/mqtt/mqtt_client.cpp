/*
 * Keeps one broker connection on libmosquitto's threaded loop and turns the library's callbacks
 * into calls of MqttHooks. Start builds the handle, applies the options, registers the callbacks,
 * starts the loop and begins the connection; Stop takes that down again. The callbacks get the
 * client's State as their user pointer, and through it reach the hooks, the connected flag and the
 * stored subscriptions. Subscribe adds to that list, and OnConnect sends it again after each
 * accepted connection.
 */
#include "platform/mqtt/mqtt_client.h"

#include <mosquitto.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace morvane::platform {

namespace {

constexpr unsigned kFirstDelayS = 1;
constexpr unsigned kLongestDelayS = 30;
constexpr const char* kSystemCaPath = "/etc/ssl/certs";

// The library's global set-up, once for the process and kept until it
// ends: nothing of the core depends on it.
void LibraryOnce() {
  // A function-local static is initialised once even when several clients start at the same time;
  // the int only gives it something to hold.
  static const int done = [] {
    mosquitto_lib_init();
    return 0;
  }();
  (void)done;
}

}  // namespace

// Its address is handed to mosquitto_new, so it must outlive the handle: the destructor runs Stop,
// which destroys the handle, before state_ is freed.
struct MqttClient::State {
  MqttHooks* hooks = nullptr;
  std::mutex mutex;  // guards the subscriptions
  std::vector<std::pair<std::string, int>> subscriptions;
  // Atomic because the loop's thread writes it while Connected and Subscribe read it from others.
  std::atomic<bool> connected{false};
  bool refusal_told = false;  // the loop's thread only
  bool at_longest = false;
};

// For MOSQ_ERR_ERRNO the words come from the calling thread's current errno, so they fit only
// right after the failing call.
std::string MqttErrorText(int code) {
  if (code == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return mosquitto_strerror(code);
}

namespace {

void OnConnect(mosquitto* mosq, void* obj, int rc) {
  auto* st = static_cast<MqttClient::State*>(obj);
  if (rc != 0) {
    // Refused (credentials, not authorised, ...): said once, and tried
    // again only at the longest interval, not hammering the broker.
    st->connected = false;
    if (!st->at_longest) {
      // Equal bounds without backoff make every retry wait the full 30 s.
      mosquitto_reconnect_delay_set(mosq, kLongestDelayS, kLongestDelayS, false);
      st->at_longest = true;
    }
    if (!st->refusal_told) {
      st->refusal_told = true;
      std::string reason = mosquitto_connack_string(rc);
      if (!reason.empty() && reason.back() == '.') reason.pop_back();
      if (st->hooks->refused) st->hooks->refused(reason);
    }
    return;
  }
  st->refusal_told = false;
  if (st->at_longest) {
    // An accepted connection restores the backoff from 1 s, so a later loss is retried quickly
    // again.
    mosquitto_reconnect_delay_set(mosq, kFirstDelayS, kLongestDelayS, true);
    st->at_longest = false;
  }
  std::vector<std::pair<std::string, int>> subs;
  {
    // Copied so that the mutex is not held during the library calls below.
    std::lock_guard lock(st->mutex);
    subs = st->subscriptions;
  }
  for (const auto& [pattern, qos] : subs) mosquitto_subscribe(mosq, nullptr, pattern.c_str(), qos);
  st->connected = true;
  if (st->hooks->connected) st->hooks->connected();
}

void OnDisconnect(mosquitto*, void* obj, int rc) {
  auto* st = static_cast<MqttClient::State*>(obj);
  // The old value tells an established connection that broke from an attempt that never succeeded;
  // only the latter gets the errno text below.
  const bool was = st->connected.exchange(false);
  if (rc == 0) return;  // our own Stop
  // The broker closing after its refusal: the refusal has said it.
  if (rc == MOSQ_ERR_CONN_REFUSED || !st->hooks->disconnected) return;
  if (was && rc == MOSQ_ERR_ERRNO) {
    st->hooks->disconnected("the connection was lost");
  } else {
    st->hooks->disconnected(MqttErrorText(rc));
  }
}

// A TLS handshake that fails (a certificate not trusted, a name that does
// not match) reaches no callback but the library's log: its OpenSSL error
// is the reason told.
void OnLog(mosquitto*, void* obj, int level, const char* text) {
  auto* st = static_cast<MqttClient::State*>(obj);
  if (level != MOSQ_LOG_ERR || !text || !st->hooks->disconnected) return;
  const std::string line = text;
  if (line.rfind("OpenSSL Error", 0) != 0) return;
  // The text after the last colon is the readable part: a line ending in "SSL
  // routines::certificate verify failed" is told as "TLS: certificate verify failed".
  const size_t colon = line.rfind(':');
  st->hooks->disconnected("TLS: " + (colon == std::string::npos ? line : line.substr(colon + 1)));
}

// The library also reports QoS 0 messages here, once they are sent, so the hook sees their ids
// too.
void OnPublish(mosquitto*, void* obj, int mid) {
  auto* st = static_cast<MqttClient::State*>(obj);
  if (st->hooks->delivered) st->hooks->delivered(mid);
}

void OnMessage(mosquitto*, void* obj, const mosquitto_message* m) {
  auto* st = static_cast<MqttClient::State*>(obj);
  if (!st->hooks->message) return;
  const auto* p = static_cast<const uint8_t*>(m->payload);
  // The library frees the message after the callback, hence the copy; a length of 0 gives an empty
  // vector.
  std::vector<uint8_t> payload(p, p + (m->payloadlen > 0 ? m->payloadlen : 0));
  st->hooks->message(m->topic ? m->topic : "", payload, m->retain);
}

}  // namespace

MqttClient::MqttClient(MqttOptions options)
    : options_(std::move(options)), state_(std::make_unique<State>()) {
  state_->hooks = &hooks;
}

MqttClient::~MqttClient() { Stop(); }

void MqttClient::Start() {
  if (started_) return;
  LibraryOnce();
  // The `true` asks for a clean session: the broker keeps no subscriptions between connections,
  // which is why OnConnect must send them again.
  mosq_ = mosquitto_new(options_.client_id.empty() ? nullptr : options_.client_id.c_str(),
                        true, state_.get());
  if (!mosq_) throw MqttError{"the MQTT client could not be made (out of memory)"};
  // Leaves mosq_ null before throwing, so Stop has nothing to undo and Start can be tried again.
  auto fail = [this](const std::string& what, int rc) {
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    throw MqttError{what + ": " + MqttErrorText(rc)};
  };
  int rc = MOSQ_ERR_SUCCESS;
  if (options_.will) {
    const MqttWill& w = *options_.will;
    rc = mosquitto_will_set(mosq_, w.topic.c_str(), static_cast<int>(w.payload.size()),
                            w.payload.data(), w.qos, w.retain);
    if (rc != MOSQ_ERR_SUCCESS) fail("the last will on '" + w.topic + "'", rc);
  }
  if (!options_.user.empty()) {
    rc = mosquitto_username_pw_set(mosq_, options_.user.c_str(),
                                   options_.password.empty() ? nullptr : options_.password.c_str());
    if (rc != MOSQ_ERR_SUCCESS) fail("the user name", rc);
  }
  if (options_.tls) {
    if (options_.cafile.empty()) {
      rc = mosquitto_tls_set(mosq_, nullptr, kSystemCaPath, nullptr, nullptr, nullptr);
      if (rc != MOSQ_ERR_SUCCESS) fail(std::string("the system's CAs in ") + kSystemCaPath, rc);
    } else {
      rc = mosquitto_tls_set(mosq_, options_.cafile.c_str(), nullptr, nullptr, nullptr, nullptr);
      if (rc != MOSQ_ERR_SUCCESS)
        fail("the CA file " + options_.cafile + " (not there or not readable)", rc);
    }
  }
  mosquitto_reconnect_delay_set(mosq_, kFirstDelayS, kLongestDelayS, true);
  mosquitto_connect_callback_set(mosq_, OnConnect);
  mosquitto_disconnect_callback_set(mosq_, OnDisconnect);
  mosquitto_publish_callback_set(mosq_, OnPublish);
  mosquitto_message_callback_set(mosq_, OnMessage);
  mosquitto_log_callback_set(mosq_, OnLog);
  // The loop first: a broker that is not there yet is the loop's to retry.
  rc = mosquitto_loop_start(mosq_);
  if (rc != MOSQ_ERR_SUCCESS) fail("the MQTT client's thread", rc);
  // Set before connecting: even if that fails at once, the loop's thread is running and Stop must
  // join it.
  started_ = true;
  rc = mosquitto_connect_async(mosq_, options_.host.c_str(), options_.port, options_.keepalive_s);
  if (rc != MOSQ_ERR_SUCCESS && hooks.disconnected) {
    hooks.disconnected(rc == MOSQ_ERR_ERRNO ? std::string("the broker is not reachable")
                                            : MqttErrorText(rc));
  }
}

void MqttClient::Stop() {
  if (!mosq_) return;
  if (started_) {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, true);  // the loop may be sleeping before a reconnect
    started_ = false;
  }
  // Only after the loop has stopped, since its callbacks use the handle.
  mosquitto_destroy(mosq_);
  mosq_ = nullptr;
  state_->connected = false;
}

int MqttClient::Publish(const std::string& topic, const std::vector<uint8_t>& bytes, int qos,
                        bool retain) {
  // No handle exists before Start or after Stop.
  if (!mosq_) return -1;
  int mid = 0;
  const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(bytes.size()),
                                   bytes.data(), qos, retain);
  return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

int MqttClient::Publish(const std::string& topic, const std::string& text, int qos, bool retain) {
  return Publish(topic, std::vector<uint8_t>(text.begin(), text.end()), qos, retain);
}

void MqttClient::Subscribe(const std::string& pattern, int qos) {
  {
    std::lock_guard lock(state_->mutex);
    // Stored even without a connection, and never removed: a pattern added twice is sent twice on
    // each new connection.
    state_->subscriptions.emplace_back(pattern, qos);
  }
  if (mosq_ && state_->connected) mosquitto_subscribe(mosq_, nullptr, pattern.c_str(), qos);
}

bool MqttClient::Connected() const { return state_->connected; }

}  // namespace morvane::platform
