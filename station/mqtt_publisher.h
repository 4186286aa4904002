#pragma once
// The station published over MQTT under morvane/CALL/: each saved picture
// (its PNG on `picture`, its record on `picture/meta`, both QoS 1 and
// retained) and the page's status on `status` (retained, every 30 s and
// whenever its state changes; the broker's last will sets it offline).
//
// Everything runs on the publisher's own thread: the station's hooks only
// queue what they tell, so a broker that is down, slow or refusing costs
// the receiver nothing. Pictures not yet acknowledged by the broker are
// kept, by name, in the pictures folder's outbox file and published when
// the broker is back, oldest first, each once.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mqtt/mqtt_client.h"
#include "station/station.h"
#include "web/station_link.h"

namespace morvane {

inline constexpr const char* kMqttOutboxName = "mqtt-outbox.txt";

struct MqttPublishOptions {
  platform::MqttOptions broker;  // its last will is the publisher's
  std::string callsign;          // checked for a topic level by the caller
  std::filesystem::path pictures;
  web::StationIdentity identity;
  std::chrono::milliseconds status_every{30000};
};

struct MqttPublisherHooks {
  // A line for the user (standard error, the station's log): connected,
  // refused with the broker's reason, an outbox that cannot be written.
  // Called on the publisher's thread.
  std::function<void(const std::string& line)> said;
};

class MqttPublisher {
 public:
  explicit MqttPublisher(MqttPublishOptions options);
  ~MqttPublisher();  // stops
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  MqttPublisherHooks hooks;  // set before Start

  // Reads the outbox and starts the connection; throws platform::MqttError
  // when the broker's options cannot be used (a CA file not there).
  void Start();
  // Ends the thread and the connection; the status says "offline" first,
  // as the last will would.
  void Stop();

  // From the station's side; none of these waits.
  void PictureSaved(const PictureRecord& record);
  void StatusChanged(const StationStatus& status, bool waiting);

  // Chains the publisher after the station's hooks (picture_saved,
  // status_changed, input_waited_for, input_back).
  void Listen(Station& station);

  // The names the outbox holds now (for tests and the status line).
  std::vector<std::string> Outbox() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The JSON on picture/meta.
std::string PictureMetaJson(const PictureRecord& record, const std::string& callsign);
// The outbox file's names, oldest first (nothing when it is not there).
std::vector<std::string> ReadMqttOutbox(const std::filesystem::path& pictures);

}  // namespace morvane
