/*
 * Opens the station's two outlets to the network, a web page and an MQTT publisher. Both take the
 * pictures folder, input name and receiver kind from the program, hook themselves to the station
 * core, and are then handed the current status once. The page lets a failure out as an exception,
 * while the publisher turns an unusable setting or a failed start into a line on standard error.
 */
#include "app/station_page.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "common/version.h"
#include "frontend/errors.h"
#include "frontend/mqtt_options.h"
#include "platform/files/picture_folder.h"
#include "web/station_link.h"

namespace morvane {

std::unique_ptr<web::StationWeb> StartStationPage(Program& p, const std::string& address) {
  auto page = std::make_unique<web::StationWeb>(p.pictures ? p.pictures->path()
                                                           : platform::DefaultPicturesFolder());
  // Started before any hook leads to the page: if this throws, the page is destroyed and the
  // station core holds nothing that points to it.
  page->Start(web::ParseWebAddress(address));
  web::ListenToStation(p.station_core, *page, [&p]() -> const RxImage& { return p.rx.rx_image(); },
                       {p.input_name, ReceiverKindName(p.rx.kind()), p.callsign, kVersion,
                        UtcTimeText(std::chrono::system_clock::now())});
  // What the station is now, before anything changes.
  page->PushStatus(web::PageStatus(p.station_core.last_status, p.station_core.waiting_for_input,
                                   {p.input_name, ReceiverKindName(p.rx.kind()), p.callsign, kVersion,
                                    UtcTimeText(std::chrono::system_clock::now())}));
  return page;
}

std::unique_ptr<MqttPublisher> StartStationPublisher(Program& p, const StationConfig& config) {
  // Null here means publishing was not asked for.
  if (config.mqtt_url.empty()) return nullptr;
  MqttPublishOptions m;
  // These checks come before Listen, so a bad callsign, URL or credentials can still end in null
  // with no hook left behind.
  try {
    frontend::CheckTopicCallsign(config.callsign);
    m.broker = frontend::MqttBrokerOptions(config.mqtt_url, config.mqtt_cafile, config.mqtt_credentials);
  } catch (const frontend::UsageError& e) {
    std::fprintf(stderr, "morvane: station.ini: not published over MQTT: %s\n", e.what());
    return nullptr;
  }
  // A broker drops a client when another connects under the same id; the process id keeps two runs
  // with one callsign apart, as in morvane-X1X-4242.
  m.broker.client_id = "morvane-" + config.callsign + "-" + std::to_string(::getpid());
  m.callsign = config.callsign;
  m.pictures = p.pictures ? p.pictures->path() : platform::DefaultPicturesFolder();
  m.identity = {p.input_name, ReceiverKindName(p.rx.kind()), config.callsign, kVersion,
                UtcTimeText(std::chrono::system_clock::now())};
  const std::string url = frontend::ParseMqttUrl(config.mqtt_url).Text();
  auto publisher = std::make_unique<MqttPublisher>(m);
  publisher->hooks.said = [](const std::string& line) {
    std::fprintf(stderr, "morvane: %s\n", line.c_str());
  };
  publisher->Listen(p.station_core);
  try {
    publisher->Start();
  } catch (const platform::MqttError& e) {
    std::fprintf(stderr, "morvane: station.ini: not published over MQTT: %s: %s\n", url.c_str(),
                 e.message.c_str());
    // The station's hooks lead to it: it stays, stopped, as long as they do.
    return publisher;
  }
  std::fprintf(stderr, "morvane: publishing to %s under %s\n", url.c_str(),
               frontend::MqttTopicPrefix(config.callsign).c_str());
  publisher->StatusChanged(p.station_core.last_status, p.station_core.waiting_for_input);
  return publisher;
}

}  // namespace morvane
