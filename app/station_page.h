#pragma once
// The station's web page beside the window (--web): started on the
// program's station, its pictures folder and its receiver's view.
#include <memory>
#include <string>

#include "app/program.h"
#include "station/mqtt_publisher.h"
#include "web/station_web.h"

namespace morvane {

// Listening on `address` ("127.0.0.1:8073"); throws web::WebError naming
// it. The page must be ended after the window (the station's hooks push to it).
std::unique_ptr<web::StationWeb> StartStationPage(Program& p, const std::string& address);

// Publishing the program's station over MQTT as station.ini's mqtt/ keys
// say (nothing when no URL is set); what cannot be used is said on standard
// error and nothing is published. Like the page, ended after the window.
std::unique_ptr<MqttPublisher> StartStationPublisher(Program& p, const StationConfig& config);

}  // namespace morvane
