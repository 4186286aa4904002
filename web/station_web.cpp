/*
 * Serves the station's page, its JSON, its pictures and a live event stream over HTTP, and takes
 * the pushes that feed them. A push locks the shared state, stores what later requests will ask
 * for, and queues one event for each open stream; the server's threads drain those queues and do
 * the writing, so a slow browser fills its own queue and is dropped instead of delaying the push.
 * Start sets up the routes, binds and then runs the listener thread; Stop wakes the streams, stops
 * the server and joins that thread. The state's mutex is taken before a stream's wherever both are
 * held.
 */
#include "web/station_web.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "web/json.h"
#include "web/page.h"
#include "web/picture_list.h"

namespace morvane::web {

namespace {

using Event = std::shared_ptr<const std::string>;

// One open event stream: what is queued for it, and whether it fell behind.
// An event stream is written at most this often.
constexpr auto kEventBatch = std::chrono::milliseconds(100);

// Shared by State::Send, which fills the queue, and the response's content provider, which empties
// it; `mutex` guards both `queue` and `dropped`.
struct Stream {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Event> queue;
  // Once set it stays set: the provider sees it and ends the response.
  bool dropped = false;
};

// Why a bind to host:port fails, as the system says it.
std::string BindProblem(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  const int s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (s < 0) return std::strerror(errno);
  // The same option as on the server's socket, so the trial bind meets the same conditions;
  // without it, old connections still closing could be reported as the cause.
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int result = -1;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET6, host.c_str(), &a.sin6_addr) != 1) {
      ::close(s);
      return "not an address of this machine";
    }
    result = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
      ::close(s);
      return "not an address of this machine";
    }
    result = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The text is taken before the close, which may change errno. A bind that succeeds here says
  // only that the address itself was not the obstacle.
  const std::string why = result == 0 ? "cannot listen there" : std::strerror(errno);
  ::close(s);
  return why;
}

}  // namespace

WebAddress ParseWebAddress(const std::string& text) {
  WebAddress a;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      throw WebError("web address " + text + " is not ADDRESS:PORT");
    a.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
      throw WebError("web address " + text + " is not ADDRESS:PORT");
    a.host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // The length and digit checks come before stoi, which then sees 99999 at most and cannot throw.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535)
    throw WebError("web address " + text + ": the port is not a number from 0 to 65535");
  a.port = std::stoi(port);
  return a;
}

// Owned through a shared_ptr, while the routes and streams hold weak ones: the server is a member,
// so a route that owned the state would keep it alive for good.
struct StationWeb::State {
  std::filesystem::path pictures;
  WebLimits limits;
  WebKind kind = WebKind::station;
  std::vector<StationRow> stations;  // the gallery's
  httplib::Server server;
  std::thread listener;
  std::string host;
  int port = 0;
  // Atomic because the streams read it under their own mutex, not under the state's.
  std::atomic<bool> stopping{false};

  // Also guards `stations` and `dropped`. The folder, limits and kind are set in the constructor,
  // before a thread exists, and are read without it.
  mutable std::mutex mutex;  // the live state and the streams
  StationStatus status;
  // Row after row: the pixel (x, y) is at y * kLiveWidth + x. Starts out black.
  std::vector<uint8_t> live = std::vector<uint8_t>(kLiveWidth * kLiveHeight, 0);
  std::vector<std::shared_ptr<Stream>> streams;
  size_t dropped = 0;

  // The event to every stream; a stream whose queue is full is dropped.
  void Send(const char* name, const std::string& data) {
    // Called with the state's mutex held. The text is built once and shared by the queues. `data`
    // has to be a single line, since a line break would end the field and a blank line the event.
    Event event = std::make_shared<const std::string>(std::string("event: ") + name +
                                                      "\ndata: " + data + "\n\n");
    for (auto& s : streams) {
      std::lock_guard<std::mutex> lock(s->mutex);
      if (s->dropped) continue;
      // With a limit of 3, a fourth event finding three still queued drops the stream. Its queue
      // is freed at once, and the notify below wakes its thread to end the response.
      if (s->queue.size() >= limits.stream_queue) {
        s->dropped = true;
        s->queue.clear();
        ++dropped;
      } else {
        s->queue.push_back(event);
        // Its thread waits only for a first event.
        if (s->queue.size() > 1) continue;
      }
      s->ready.notify_one();
    }
  }
};

namespace {

// The request line and headers as they came, near enough.
size_t HeadSize(const httplib::Request& req) {
  // The 4 is two spaces and a line end, and for a header ": " and a line end: "GET /live.png
  // HTTP/1.1" counts 3 + 9 + 8 + 4 = 24.
  size_t n = req.method.size() + req.target.size() + req.version.size() + 4;
  for (const auto& [k, v] : req.headers) n += k.size() + v.size() + 4;
  return n;
}

// Registers a stream and hands the response a provider that the server calls again and again until
// it returns false. The request's thread stays busy with it all that time.
void ServeEvents(const std::shared_ptr<StationWeb::State>& state, httplib::Response& res) {
  auto stream = std::make_shared<Stream>();
  {
    // Counting, taking the snapshot and joining the list happen under one lock: two requests
    // cannot both take the last place, and no status change falls between the snapshot and the
    // first event.
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->streams.size() >= state->limits.event_streams) {
      res.status = 503;
      res.set_content("too many event streams\n", "text/plain");
      return;
    }
    // The browser gets the current status at once, and is told to reconnect 2 seconds after a
    // stream ends.
    stream->queue.push_back(std::make_shared<const std::string>(
        "retry: 2000\nevent: status\ndata: " + StatusJson(state->status) + "\n\n"));
    state->streams.push_back(stream);
  }
  res.set_header("Cache-Control", "no-cache");
  std::weak_ptr<StationWeb::State> weak = state;
  // A limit of 0 or less means no end. The provider checks the time between writes, so a stream
  // can outlast it by about one wait.
  const auto end = state->limits.stream_seconds > 0
                       ? std::chrono::steady_clock::now() + std::chrono::seconds(state->limits.stream_seconds)
                       : std::chrono::steady_clock::time_point::max();
  res.set_chunked_content_provider(
      "text/event-stream",
      [weak, stream, end, last = std::chrono::steady_clock::time_point()](size_t,
                                                                         httplib::DataSink& sink) mutable {
        if (std::chrono::steady_clock::now() >= end) return false;
        // What comes within a batch's time goes out in one write: a stream
        // costs a wake-up a batch, not one an event (a line every 4 ms).
        std::this_thread::sleep_until(last + kEventBatch);
        // The events are moved out under the lock and written after it, so a blocked write does
        // not hold up Send.
        std::deque<Event> out;
        {
          std::unique_lock<std::mutex> lock(stream->mutex);
          const auto state = weak.lock();
          if (!state) return false;
          // The one-second bound lets an idle stream come back to check its end time and to write
          // its keep-alive, which fails once the browser is gone.
          stream->ready.wait_for(lock, std::chrono::seconds(1), [&] {
            return !stream->queue.empty() || stream->dropped || state->stopping;
          });
          if (stream->dropped || state->stopping) return false;
          out.swap(stream->queue);
        }
        last = std::chrono::steady_clock::now();
        if (out.empty()) return sink.write(": \n\n", 4);  // keeps the idle stream open
        std::string batch;
        for (const Event& e : out) batch += *e;
        return sink.write(batch.data(), batch.size());
      },
      [weak, stream](bool) {
        // Runs when the response is over, however it ended, and gives the place back to the next
        // stream.
        if (const auto state = weak.lock()) {
          std::lock_guard<std::mutex> lock(state->mutex);
          auto& v = state->streams;
          v.erase(std::remove(v.begin(), v.end(), stream), v.end());
        }
      });
}

}  // namespace

StationWeb::StationWeb(std::filesystem::path pictures, WebLimits limits, WebKind kind)
    : state_(std::make_shared<State>()) {
  state_->pictures = std::move(pictures);
  state_->limits = limits;
  state_->kind = kind;
}

// The listener thread uses this object, and destroying a thread not yet joined would terminate the
// program.
StationWeb::~StationWeb() { Stop(); }

// Routes and limits are set before the bind, and the bind is done here, not in the thread, so that
// its failure reaches the caller as a WebError. After a failure no thread exists and Stop does
// nothing.
void StationWeb::Start(const WebAddress& address) {
  State& st = *state_;
  httplib::Server& server = st.server;
  // An open event stream occupies one of these threads until it ends, so `event_streams` has to
  // stay below `connections` for other requests to be answered.
  const size_t connections = st.limits.connections;
  server.new_task_queue = [connections] { return new httplib::ThreadPool(connections); };
  server.set_keep_alive_timeout(st.limits.idle_seconds);
  server.set_read_timeout(st.limits.idle_seconds, 0);
  // A browser that stops reading holds its thread for about 5 seconds per blocked write.
  server.set_write_timeout(5, 0);
  server.set_payload_max_length(0);
  // Not the library's SO_REUSEPORT: a port in use is an error, not shared.
  server.set_socket_options([](int sock) {
    int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  });

  const size_t head_limit = st.limits.request_head;
  server.set_pre_routing_handler([head_limit](const httplib::Request& req, httplib::Response& res) {
    // Runs before the method check and the routes: an oversized POST gets 431, not 405.
    if (HeadSize(req) > head_limit) {
      res.status = 431;
      res.set_content("request line and headers over 8 KB\n", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
      res.set_content("read-only: GET and HEAD only\n", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // The library answers a request line over the bound with 414, and a
    // header line over it with 400 after the request line was read.
    if (res.status == 414 || (res.status == 400 && res.body.empty() && !req.version.empty() && req.method == "GET"))
      res.status = 431;
    // Lets a route refuse by setting only the status: a 404 goes out with the body "404".
    if (res.body.empty()) res.set_content(std::to_string(res.status) + "\n", "text/plain");
  });

  std::weak_ptr<State> weak = state_;
  server.Get("/", [weak](const httplib::Request& req, httplib::Response& res) {
    const auto state = weak.lock();
    if (!state) return;
    res.set_content(IndexPage(PrefersRussian(req.get_header_value("Accept-Language")),
                              state->kind == WebKind::gallery),
                    "text/html; charset=utf-8");
  });
  server.Get("/api/stations", [weak](const httplib::Request&, httplib::Response& res) {
    const auto state = weak.lock();
    if (!state) return;
    if (state->kind != WebKind::gallery) {
      res.status = 404;
      return;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    res.set_header("Cache-Control", "no-cache");
    res.set_content(StationsJson(state->stations), "application/json");
  });
  server.Get("/api/status", [weak](const httplib::Request&, httplib::Response& res) {
    const auto state = weak.lock();
    if (!state) return;
    std::lock_guard<std::mutex> lock(state->mutex);
    res.set_header("Cache-Control", "no-cache");
    res.set_content(StatusJson(state->status), "application/json");
  });
  server.Get("/api/pictures", [weak](const httplib::Request& req, httplib::Response& res) {
    const auto state = weak.lock();
    if (!state) return;
    size_t limit = 50;
    if (req.has_param("limit")) {
      const std::string l = req.get_param_value("limit");
      // At most four digits, so stoi cannot overflow: "0050" passes as 50, "501" is refused.
      if (l.empty() || l.size() > 4 || l.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(l) < 1 || std::stoi(l) > 500) {
        res.status = 400;
        res.set_content("limit is a number from 1 to 500\n", "text/plain");
        return;
      }
      limit = static_cast<size_t>(std::stoi(l));
    }
    const bool gallery = state->kind == WebKind::gallery;
    // Empty when the parameter is absent, which lists every station; the check below therefore
    // runs only when it was given.
    const std::string station = req.get_param_value("station");
    // One station's own page answers as it always has, whatever it is asked.
    if (gallery && req.has_param("station") && !IsCallsignFolder(station)) {
      res.status = 400;
      res.set_content("station is a call sign\n", "text/plain");
      return;
    }
    // A name from an earlier answer: passing the last one received gives the next older records.
    const std::string before = req.get_param_value("before");
    std::string json = "[";
    for (const PictureRecord& r : gallery ? ListGalleryPictures(state->pictures, station, before, limit)
                                          : ListPictures(state->pictures, before, limit)) {
      if (json.size() > 1) json += ",";
      json += PictureJson(r);
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content(json + "]", "application/json");
  });
  server.Get(R"(/pictures/(.*))", [weak](const httplib::Request& req, httplib::Response& res) {
    const auto state = weak.lock();
    if (!state) return;
    // The requested text reaches the file system only through these lookups, which return nothing
    // for a name that is not a picture in the folder. Opening the text directly would let a
    // request leave it.
    const auto path = state->kind == WebKind::gallery ? GalleryPicturePath(state->pictures, req.matches[1])
                                                      : PicturePath(state->pictures, req.matches[1]);
    std::ifstream in;
    if (path) in.open(*path, std::ios::binary);
    // A file removed between the lookup and the open is answered with 404 too.
    if (!path || !in.is_open()) {
      res.status = 404;
      return;
    }
    res.set_content(std::string(std::istreambuf_iterator<char>(in), {}), "image/png");
  });
  server.Get(R"(/picture/(.*))", [weak](const httplib::Request& req, httplib::Response& res) {
    const auto state = weak.lock();
    if (!state) return;
    const std::string name = req.matches[1];
    const bool gallery = state->kind == WebKind::gallery;
    // Checked before the record is read, so a page is made only for a picture that was found.
    if (!(gallery ? GalleryPicturePath(state->pictures, name) : PicturePath(state->pictures, name))) {
      res.status = 404;
      return;
    }
    res.set_content(PicturePage(gallery ? ReadGalleryRecord(state->pictures, name)
                                        : ReadPictureRecord(state->pictures, name),
                                PrefersRussian(req.get_header_value("Accept-Language"))),
                    "text/html; charset=utf-8");
  });
  server.Get("/live.png", [weak](const httplib::Request&, httplib::Response& res) {
    const auto state = weak.lock();
    if (!state) return;
    // Copied under the lock and encoded after it: a push waits for a copy of 19200 bytes, not for
    // the PNG.
    std::vector<uint8_t> live;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      live = state->live;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content(EncodeGrayPng(live.data(), kLiveWidth, kLiveHeight), "image/png");
  });
  server.Get("/api/events", [weak](const httplib::Request&, httplib::Response& res) {
    if (const auto state = weak.lock()) ServeEvents(state, res);
  });

  st.host = address.host;
  // For port 0 the system's choice is stored, so Port and Url give the real one. Either way of
  // binding leaves -1 on failure.
  st.port = address.port == 0 ? server.bind_to_any_port(address.host)
                              : (server.bind_to_port(address.host, address.port) ? address.port : -1);
  if (st.port <= 0) {
    const std::string where = address.host.find(':') != std::string::npos
                                  ? "[" + address.host + "]:" + std::to_string(address.port)
                                  : address.host + ":" + std::to_string(address.port);
    throw WebError("the web page cannot listen on " + where + ": " +
                   BindProblem(address.host, address.port));
  }
  // Blocks in the accept loop until Stop. It reaches the state through `this`, so the object has
  // to stay in place until the join.
  st.listener = std::thread([this] { state_->server.listen_after_bind(); });
  // A stop before the loop runs would be lost.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Does nothing when the server never started or was already stopped. The order matters: the flag
// is set before the streams are woken, or they would go back to waiting, and the join needs their
// threads to finish.
void StationWeb::Stop() {
  State& st = *state_;
  if (!st.listener.joinable()) return;
  st.stopping = true;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    // A stream that misses this wake sees the flag when its one-second wait runs out.
    for (auto& s : st.streams) s->ready.notify_all();
  }
  st.server.stop();
  st.listener.join();
}

std::string StationWeb::Url() const {
  const std::string& h = state_->host;
  const std::string shown = h.find(':') != std::string::npos ? "[" + h + "]" : h;
  return "http://" + shown + ":" + std::to_string(state_->port) + "/";
}

int StationWeb::Port() const { return state_->port; }

void StationWeb::PushStatus(const StationStatus& status) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Kept even with no stream open: /api/status and the first event of a new stream read it.
  state_->status = status;
  if (!state_->streams.empty()) state_->Send("status", StatusJson(status));
}

void StationWeb::PushLine(int y, const uint8_t* pixels) {
  // Rows outside 0 to 119 are ignored, since the copy below would write past the picture. `pixels`
  // has to hold kLiveWidth bytes.
  if (y < 0 || y >= kLiveHeight) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::copy(pixels, pixels + kLiveWidth, state_->live.begin() + static_cast<ptrdiff_t>(y) * kLiveWidth);
  if (!state_->streams.empty())
    state_->Send("line", "{\"y\":" + std::to_string(y) + ",\"px\":\"" + Base64(pixels, kLiveWidth) +
                             "\"}");
}

void StationWeb::PushFrame(int frames) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Not stored: a stream opened later learns the count from the status.
  if (!state_->streams.empty()) state_->Send("frame", "{\"frames\":" + std::to_string(frames) + "}");
}

void StationWeb::PushSpectrum(const SpectrumRow& row) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Rows are not kept for later, so with nobody listening the encoding is skipped.
  if (state_->streams.empty()) return;
  std::string marks;
  for (const double m : row.marks_hz) {
    if (!marks.empty()) marks += ",";
    // The marks go out already shifted: 1200.0 with an offset of 12.5 is sent as 1212.5. A page
    // that added `offset_hz` again would shift them twice.
    marks += JsonNumber(m + row.offset_hz.value_or(0.0), 1);
  }
  state_->Send("spectrum", "{\"low_hz\":" + JsonNumber(row.low_hz, 1) +
                               ",\"high_hz\":" + JsonNumber(row.high_hz, 1) + ",\"levels\":\"" +
                               Base64(row.levels.data(), row.levels.size()) + "\",\"marks_hz\":[" +
                               marks + "],\"offset_hz\":" + JsonNumber(row.offset_hz, 1) + "}");
}

void StationWeb::PushPicture(const PictureRecord& record) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Only announces the picture; /api/pictures reads the folder itself.
  if (!state_->streams.empty()) state_->Send("picture", PictureJson(record));
}

void StationWeb::PushStations(const std::vector<StationRow>& rows) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Replaces the whole list. A new stream starts with the status alone, so a page gets the rows
  // from /api/stations until the next push.
  state_->stations = rows;
  if (!state_->streams.empty()) state_->Send("stations", StationsJson(rows));
}

// A dropped stream still counts until its response has ended.
size_t StationWeb::Streams() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->streams.size();
}

size_t StationWeb::LongestQueue() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  size_t most = 0;
  for (const auto& s : state_->streams) {
    // The same order as in Send, the state's mutex first; the reverse could deadlock with a push.
    std::lock_guard<std::mutex> l(s->mutex);
    most = std::max(most, s->queue.size());
  }
  return most;
}

size_t StationWeb::StreamsDropped() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // A total since construction, which does not fall when streams close.
  return state_->dropped;
}

}  // namespace morvane::web
