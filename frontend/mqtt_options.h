#pragma once
// What publishing over MQTT takes from the command line and station.ini:
// the broker's URL, the credentials file, the call sign the topics carry.
#include <string>

#include "platform/mqtt/mqtt_client.h"

namespace morvane::frontend {

struct MqttUrl {
  std::string host;  // without brackets for IPv6
  int port = 1883;
  bool tls = false;
  // "mqtt://host:port" as it was meant, for messages (it carries no secret).
  std::string Text() const;
};

// "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]" (1883 and 8883 by default,
// an IPv6 address in brackets). Throws UsageError naming the text and why.
MqttUrl ParseMqttUrl(const std::string& text);

struct MqttCredentials {
  std::string user;
  std::string password;
};

// The file's one line "USER:PASSWORD". Throws UsageError naming the file and
// why: not there, readable by group or others, empty, not that line. The
// password is in no message.
MqttCredentials ReadMqttCredentials(const std::string& path);

// The call sign as a topic level under morvane/: throws UsageError naming it
// when it is empty or has '/', '+', '#', a space or a control character.
void CheckTopicCallsign(const std::string& callsign);

// The broker's options from the URL, a CA file (empty: the system's CAs)
// and a credentials file (empty: anonymous). Throws UsageError naming what
// cannot be used.
platform::MqttOptions MqttBrokerOptions(const std::string& url, const std::string& cafile,
                                        const std::string& credentials);

// "morvane/CALL/"
std::string MqttTopicPrefix(const std::string& callsign);

}  // namespace morvane::frontend
