#pragma once
// The station's page and its read-only API, served over HTTP (cpp-httplib)
// on threads of its own. The station pushes what it sees; a push copies
// it into the live state and into each event stream's bounded queue, and
// never waits for a browser: a stream whose client does not read is
// dropped once its queue is full.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "web/station_feed.h"

namespace morvane::web {

// The server could not start: the message names the address and why.
class WebError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WebLimits {
  size_t connections = 64;      // served at once
  size_t event_streams = 32;    // of those, event streams (the rest for the page and pictures)
  size_t stream_queue = 256;    // events queued for one stream before it is dropped
  int idle_seconds = 10;        // a connection that sends nothing is closed
  size_t request_head = 8192;   // request line and headers
  int stream_seconds = 0;       // an event stream ends after this (0: never); the browser reconnects
};

// "ADDRESS:PORT" ("127.0.0.1:8073", "[::1]:8073", "0.0.0.0:80"); throws
// WebError naming it when it is not one.
struct WebAddress {
  std::string host;
  int port = 0;
};
WebAddress ParseWebAddress(const std::string& text);

// Whose page it is: one station's, or the gallery of every station (its
// pictures in a folder per call sign, a row per station, /api/stations).
enum class WebKind { station, gallery };

class StationWeb {
 public:
  StationWeb(std::filesystem::path pictures, WebLimits limits = {},
             WebKind kind = WebKind::station);
  ~StationWeb();
  StationWeb(const StationWeb&) = delete;
  StationWeb& operator=(const StationWeb&) = delete;

  // Listens on `address` (port 0: one the system picks) and serves until
  // Stop(); throws WebError naming the address when it cannot (a port in
  // use, an address not of this machine).
  void Start(const WebAddress& address);
  void Stop();
  // Where it listens, "http://127.0.0.1:8073/".
  std::string Url() const;
  int Port() const;

  // The station's side: none of these waits for a client.
  void PushStatus(const StationStatus& status);
  void PushLine(int y, const uint8_t* pixels);  // kLiveWidth gray pixels of line y
  void PushFrame(int frames);                   // a frame ended
  void PushSpectrum(const SpectrumRow& row);
  void PushPicture(const PictureRecord& record);
  // The gallery's: every station as /api/stations lists it.
  void PushStations(const std::vector<StationRow>& rows);

  // For tests and benchmarks: the event streams open, and the most events
  // queued for any of them.
  size_t Streams() const;
  size_t LongestQueue() const;
  size_t StreamsDropped() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace morvane::web
