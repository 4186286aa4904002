// morvane-cli gallery: the gallery of every station. Subscribes to what the
// stations publish under morvane/+/, keeps their pictures in a folder per
// call sign and serves the page with a row per station, until stopped.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/frontend_names.h"
#include "frontend/errors.h"
#include "frontend/mqtt_options.h"
#include "frontend/options.h"
#include "frontend/stop_signals.h"
#include "gallery/gallery_store.h"
#include "platform/files/picture_folder.h"
#include "platform/mqtt/mqtt_client.h"
#include "web/station_web.h"

namespace morvane::cli {
namespace {

// Collects the pictures of many stations from an MQTT broker and shows them on a web page. A
// message travels from the client's hook into the GalleryStore, whose own hooks report back: a
// kept picture is pushed to the page at once, a changed station row only raises a flag that the
// main loop turns into a push. The hooks are set before the page and the client start, and the
// page starts before the client. Shutdown goes the other way round, client first.
constexpr const char* kDefaultWeb = "127.0.0.1:8073";

void Say(const std::string& text) {
  std::fprintf(stderr, "morvane-cli gallery: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

const CommandDef& GalleryDefinition() {
  static const CommandDef def{
      "gallery",
      "",
      "Keeps and shows the pictures of every station publishing to a broker.",
      "Subscribes to morvane/+/picture, morvane/+/picture/meta and morvane/+/status\n"
      "on the broker until SIGINT, SIGTERM or SIGHUP. Each station's pictures are\n"
      "kept as DIR/CALL/YYYY-MM-DD/HHMMSSZ.png, their meta beside them as\n"
      "HHMMSSZ.json; a picture and its meta, two messages, are kept together\n"
      "once both have come, in either order. The web page shows a row per\n"
      "station (its state, last picture and when it was last heard) and the\n"
      "pictures of all or one. A message that is not a station's picture, meta\n"
      "or status, a call sign that does not fit a folder name or a message over\n"
      "1 MB is dropped with one line naming the topic.\n"
      "A broker that goes away is tried again (1 s doubling to 30 s).\n",
      GalleryOptionDefs(),
      0,
      0};
  return def;
}

// Everything the user can get wrong on the command line is checked before the folder is made or a
// connection opened.
int RunGallery(const ParsedOptions& parsed) {
  const auto url_text = parsed.Value("--mqtt");
  if (!url_text) throw UsageError("--mqtt URL is needed: the broker the stations publish to");
  const MqttUrl url = ParseMqttUrl(*url_text);
  web::WebAddress address;
  try {
    // A malformed address is a usage error, whereas the same exception type from page.Start below
    // is a failure to serve and gives the failure exit code.
    address = web::ParseWebAddress(parsed.Value("--web").value_or(kDefaultWeb));
  } catch (const web::WebError& e) {
    throw UsageError(std::string("--web: ") + e.what());
  }
  platform::MqttOptions options;
  options.host = url.host;
  options.port = url.port;
  options.tls = url.tls;
  options.cafile = parsed.Value("--mqtt-cafile").value_or("");
  if (!options.cafile.empty() && ::access(options.cafile.c_str(), R_OK) != 0)
    throw UsageError("--mqtt-cafile " + options.cafile + ": cannot be read");
  if (const auto file = parsed.Value("--mqtt-credentials")) {
    const MqttCredentials credentials = ReadMqttCredentials(*file);
    options.user = credentials.user;
    options.password = credentials.password;
  }
  // The process number keeps two galleries on one machine apart; an MQTT broker drops the older
  // connection when a second client arrives with the same id.
  options.client_id = "morvane-gallery-" + std::to_string(::getpid());

  const std::filesystem::path folder = parsed.Value("--pictures").value_or(platform::DefaultPicturesFolder());
  std::error_code error;
  // An existing folder is no error here. The is_directory test covers a path that yields no error
  // and still is not a folder, hence the two reasons in the message.
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder))
    throw CommandError(kExitFailure, "the pictures folder " + folder.string() + " cannot be made: " +
                                         (error ? error.message() : "not a folder"));

  // Both calls come before page.Start and client.Start, so that threads started there are covered
  // and the stop is left to the loop below.
  InstallStopSignals();
  KeepStopSignalsFromNewThreads();

  gallery::GalleryStore store(folder);
  web::StationWeb page(folder, {}, web::WebKind::gallery);
  store.hooks.dropped = [](const std::string& line) { Say(line); };
  store.hooks.error = [](const std::string& line) { Say(line); };
  store.hooks.stored = [&page](const web::PictureRecord& r) {
    Say("kept " + r.name);
    page.PushPicture(r);
  };
  // The rows go to the page twice a second at most, not for every message.
  std::atomic<bool> stations_changed{false};
  // Only sets the flag, so a burst of messages between two rounds of the loop costs one push.
  store.hooks.stations_changed = [&stations_changed] { stations_changed = true; };
  // Gives the page the rows the store already has before the first visitor can connect.
  page.PushStations(store.Stations());
  try {
    // An address that cannot be served ends the command before the broker is contacted.
    page.Start(address);
  } catch (const web::WebError& e) {
    throw CommandError(kExitFailure, e.what());
  }

  // Declared after the store and the page, so it is destroyed before them; its message hook holds
  // a reference to the store, whose hooks refer to the page.
  platform::MqttClient client(options);
  const std::string broker = url.Text();
  client.hooks.connected = [&broker] { Say("connected to " + broker); };
  client.hooks.disconnected = [&broker](const std::string& why) {
    Say("the broker " + broker + " is not there (" + why + "); trying again");
  };
  client.hooks.refused = [&broker](const std::string& reason) {
    Say("the broker " + broker + " refused the connection: " + reason + "; trying again every 30 s");
  };
  client.hooks.message = [&store](const std::string& topic, const std::vector<uint8_t>& payload, bool) {
    store.Take(topic, payload);
  };
  for (const char* topic : gallery::kTopics) client.Subscribe(topic, 1);
  try {
    client.Start();
  } catch (const platform::MqttError& e) {
    // The page is already serving at this point and is stopped before the error leaves.
    page.Stop();
    throw CommandError(kExitFailure, "the broker " + broker + ": " + e.message);
  }
  Say("keeping the stations' pictures of " + broker + " in " + folder.string() + ", the page at " +
      page.Url());
  while (StopSignal() == 0) {
    WaitForStop(0.5);
    // The exchange reads and clears the flag in one step, before the rows are fetched. A change
    // that arrives during the push sets it again and is sent in the next round; clearing it
    // afterwards would lose that change.
    if (stations_changed.exchange(false)) page.PushStations(store.Stations());
  }
  // With the client stopped first, no new message should reach the store and push to a page that
  // is already down.
  client.Stop();
  page.Stop();
  Say("stopped");
  return kExitOk;
}

}  // namespace morvane::cli
