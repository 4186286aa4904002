/*
 * Publishes saved pictures and the station's status to an MQTT broker from one thread that owns
 * the outbox. Calls from the station and from the MQTT client become events in a queue under a
 * mutex; Run takes them out in batches and Handle acts on them. A picture's name goes into the
 * outbox file first, then its two messages are sent, and the name leaves the file once both are
 * acknowledged. Because acknowledgements pass through the same queue, the maps of message ids need
 * no lock. Start has to come before anything is sent, and Stop joins the thread before it closes
 * the client.
 */
#include "station/mqtt_publisher.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/files/atomic_file.h"
#include "platform/files/file_error.h"
#include "web/json.h"
#include "web/picture_list.h"

namespace morvane {

namespace {

// Serves both as the last will and as the goodbye in Run, so a subscriber sees the same text
// whether the station stopped or was cut off.
constexpr const char* kOffline = "{\"state\":\"offline\"}";

// What the publisher's thread is told, in order.
struct Event {
  // The pushes fill this struct by position (kind, record, status, text, mid), so a field added or
  // moved here has to be followed in each of them.
  enum class Kind { picture, status, connected, disconnected, refused, delivered, stop } kind;
  PictureRecord record;
  web::StationStatus status;
  std::string text;
  int mid = 0;
};

// A picture of the outbox on its way: the ids of its two messages.
struct InFlight {
  // A negative id is how Publish reports a message it did not take, so -1 stands for not sent.
  int picture_mid = -1;
  int meta_mid = -1;
  bool picture_acked = false;
  bool meta_acked = false;
};

}  // namespace

std::string PictureMetaJson(const PictureRecord& r, const std::string& callsign) {
  using web::JsonNumber;
  using web::JsonString;
  return "{\"name\":" + JsonString(r.name) + ",\"utc\":" + JsonString(r.utc) +
         ",\"receiver\":" + JsonString(r.receiver) + ",\"frames\":" + std::to_string(r.frames) +
         ",\"snr_db\":" + JsonNumber(r.snr_db, 1) + ",\"offset_hz\":" + JsonNumber(r.offset_hz, 1) +
         ",\"clock_ppm\":" + JsonNumber(r.clock_ppm, 0) + ",\"callsign\":" + JsonString(callsign) +
         "}";
}

// A file that is not there makes the first getline fail, which gives an empty list rather than an
// error.
std::vector<std::string> ReadMqttOutbox(const std::filesystem::path& pictures) {
  std::vector<std::string> names;
  std::ifstream in(pictures / kMqttOutboxName);
  std::string line;
  while (std::getline(in, line)) {
    // A file edited with CR LF line ends would otherwise give names that end in a carriage return
    // and match no picture.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first of two equal names keeps its place: a, b, a is read as a, b.
    if (!line.empty() && std::find(names.begin(), names.end(), line) == names.end())
      names.push_back(line);
  }
  return names;
}

struct MqttPublisher::State {
  MqttPublishOptions options;
  // Points at the publisher's public member, which is why the publisher can be neither copied nor
  // moved and its destructor ends the thread.
  MqttPublisherHooks* hooks = nullptr;
  std::unique_ptr<platform::MqttClient> client;
  std::thread thread;

  mutable std::mutex mutex;  // guards `events` and `outbox_copy`
  std::condition_variable wake;
  std::deque<Event> events;
  // What Outbox() hands to other threads; `outbox` itself is changed by the publisher's thread
  // without the lock.
  std::vector<std::string> outbox_copy;

  // The thread's own.
  std::string prefix;
  std::vector<std::string> outbox;  // oldest first
  std::map<std::string, InFlight> in_flight;
  // Two ids lead to each picture, one for the PNG and one for its record.
  std::map<int, std::string> by_mid;
  std::map<std::string, PictureRecord> records;  // those told in this run
  bool connected = false;
  std::optional<web::StationStatus> status;
  std::string status_state_sent;  // the state the broker last got
  std::chrono::steady_clock::time_point status_due{};
  bool outbox_problem_told = false;
  bool failure_told = false;  // since the last connection

  void Say(const std::string& line) {
    if (hooks->said) hooks->said(line);
  }

  // Callable from any thread. The lock is released before the notify, so the woken thread does not
  // at once wait for the mutex.
  void Push(Event e) {
    {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
    }
    wake.notify_one();
  }

  // The file is written before the lock is taken, so a slow disk does not hold up Push or
  // Outbox(). A failed write is told once, and again only after a write has succeeded in between.
  void SaveOutbox() {
    std::string text;
    for (const auto& n : outbox) text += n + "\n";
    try {
      platform::WriteFileAtomically((options.pictures / kMqttOutboxName).string(), text.data(),
                                    text.size());
      outbox_problem_told = false;
    } catch (const platform::FileError& e) {
      // Kept in memory: published all the same while the station runs.
      if (!outbox_problem_told) Say(std::string("could not keep the MQTT outbox: ") + e.what());
      outbox_problem_told = true;
    }
    std::lock_guard lock(mutex);
    outbox_copy = outbox;
  }

  // Does nothing until there is both a status and a connection. Each send moves the next periodic
  // one a full `status_every` away, so a change of state also restarts that wait.
  void PublishStatus() {
    if (!status || !connected) return;
    client->Publish(prefix + "status", web::StatusJson(*status), 1, true);
    status_state_sent = status->state;
    status_due = std::chrono::steady_clock::now() + options.status_every;
  }

  // The outbox's pictures not on their way yet, oldest first.
  void PublishOutbox() {
    if (!connected) return;
    for (const std::string& name : outbox) {
      // Sent and waiting for its acknowledgements; without this test each new picture would send
      // the waiting ones again.
      if (in_flight.count(name)) continue;
      // Only a picture of the folder: the outbox is a file anyone may edit.
      const std::optional<std::filesystem::path> inside = web::PicturePath(options.pictures, name);
      if (!inside) {
        Say("not published, no longer a picture in " + options.pictures.string() + ": " + name);
        Forget(name);
        return PublishOutbox();
      }
      const auto path = *inside;
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) png.clear();
      // A file that could not be opened and one of no bytes both end here as an empty vector.
      if (png.empty()) {
        Say("not published, no longer in the pictures folder: " + path.string());
        Forget(name);
        return PublishOutbox();  // the list changed under the loop
      }
      PictureRecord record;
      // A picture told in this run still has its full record in memory; a name left from an
      // earlier run has its record read back from the folder.
      if (auto it = records.find(name); it != records.end()) {
        record = it->second;
      } else {
        const web::PictureRecord r = web::ReadPictureRecord(options.pictures, name);
        record.name = name;
        record.utc = r.utc;
        record.receiver = r.receiver;
        record.frames = r.frames;
        record.snr_db = r.snr_db;
        record.offset_hz = r.offset_hz;
      }
      InFlight f;
      // Both topics are retained and the broker keeps one message for each, so sending oldest
      // first leaves the newest picture there for a later subscriber.
      f.picture_mid = client->Publish(prefix + "picture", png, 1, true);
      f.meta_mid = client->Publish(prefix + "picture/meta",
                                   PictureMetaJson(record, options.callsign), 1, true);
      if (f.picture_mid < 0 || f.meta_mid < 0) return;  // tried again on the next connection
      // Noted after both sends were taken. An acknowledgement that arrives sooner is still found,
      // since it waits in the queue until this thread is done here.
      in_flight[name] = f;
      by_mid[f.picture_mid] = name;
      by_mid[f.meta_mid] = name;
    }
  }

  void Forget(const std::string& name) {
    outbox.erase(std::remove(outbox.begin(), outbox.end(), name), outbox.end());
    in_flight.erase(name);
    records.erase(name);
    SaveOutbox();
  }

  // The two acknowledgements may come in either order: with picture 7 and record 8, an 8 only
  // marks the record, and the 7 after it completes the pair and drops the name. Ids not in the
  // map, such as those of status messages, are ignored.
  void Delivered(int mid) {
    const auto it = by_mid.find(mid);
    if (it == by_mid.end()) return;
    // A copy, because the erase below destroys the string in the map.
    const std::string name = it->second;
    by_mid.erase(it);
    auto f = in_flight.find(name);
    if (f == in_flight.end()) return;
    if (f->second.picture_mid == mid) f->second.picture_acked = true;
    if (f->second.meta_mid == mid) f->second.meta_acked = true;
    if (f->second.picture_acked && f->second.meta_acked) Forget(name);
  }

  void Handle(Event& e) {
    switch (e.kind) {
      case Event::Kind::picture:
        if (std::find(outbox.begin(), outbox.end(), e.record.name) == outbox.end()) {
          records[e.record.name] = e.record;
          outbox.push_back(e.record.name);
          // On file before it is sent, so a picture whose sending is cut short by a crash is still
          // in the outbox at the next start.
          SaveOutbox();
        }
        PublishOutbox();
        break;
      case Event::Kind::status: {
        const bool changed = !status || status->state != e.status.state;
        status = e.status;
        // Only a new state is sent at once. A status in which just the figures moved is stored and
        // goes out when `status_due` comes, up to 30 s later by default.
        if (changed && status->state != status_state_sent) PublishStatus();
        break;
      }
      case Event::Kind::connected:
        if (!connected) Say("connected to the MQTT broker " + options.broker.host + ":" +
                            std::to_string(options.broker.port));
        connected = true;
        failure_told = false;
        PublishStatus();
        PublishOutbox();
        break;
      case Event::Kind::disconnected:
        if (connected) {
          Say("the MQTT broker went away (" + e.text + "); trying again");
        } else if (!failure_told) {
          Say("could not connect to the MQTT broker " + options.broker.host + ":" +
              std::to_string(options.broker.port) + ": " + e.text +
              "; trying again (1 s doubling to 30 s)");
        }
        // Retries that fail after this are not told again until a connection has been made, so a
        // broker that is down for hours gives one line.
        failure_told = true;
        connected = false;
        status_state_sent.clear();
        break;
      case Event::Kind::refused:
        Say("the MQTT broker refused the connection: " + e.text +
            "; trying again every 30 s");
        // Keeps a disconnect that follows the refusal from being told as a second failure.
        failure_told = true;
        break;
      case Event::Kind::delivered:
        Delivered(e.mid);
        break;
      case Event::Kind::stop:
        break;
    }
  }

  void Run() {
    for (;;) {
      std::deque<Event> batch;
      {
        std::unique_lock lock(mutex);
        const auto due = status_due;
        // Without a connection or a status there is nothing to send on time, so the thread sleeps
        // until an event comes.
        const bool timed = connected && status.has_value();
        auto ready = [&] { return !events.empty(); };
        if (timed) {
          wake.wait_until(lock, due, ready);
        } else {
          wake.wait(lock, ready);
        }
        // Taking the whole queue at once lets the events be handled without the lock, so the
        // station's hooks do not wait for file reads or sends.
        batch.swap(events);
      }
      for (Event& e : batch) {
        if (e.kind == Event::Kind::stop) {
          // Gone on purpose: the same word the last will says.
          if (connected) client->Publish(prefix + "status", std::string(kOffline), 1, true);
          return;
        }
        Handle(e);
      }
      // Tested after each batch as well as after a timeout, so a steady run of events cannot put
      // off the periodic status.
      if (connected && status && std::chrono::steady_clock::now() >= status_due) PublishStatus();
    }
  }
};

MqttPublisher::MqttPublisher(MqttPublishOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  state_->hooks = &hooks;
  state_->prefix = "morvane/" + state_->options.callsign + "/";
}

MqttPublisher::~MqttPublisher() { Stop(); }

void MqttPublisher::Start() {
  State& s = *state_;
  // A second Start while the client exists does nothing.
  if (s.client) return;
  s.outbox = ReadMqttOutbox(s.options.pictures);
  {
    std::lock_guard lock(s.mutex);
    s.outbox_copy = s.outbox;
  }
  platform::MqttOptions broker = s.options.broker;
  broker.will = platform::MqttWill{s.prefix + "status", kOffline, 1, true};
  s.client = std::make_unique<platform::MqttClient>(broker);
  State* st = &s;
  // Set before the client starts, so that its first event is not missed. They only queue, leaving
  // the work to the publisher's thread.
  s.client->hooks.connected = [st] { st->Push({Event::Kind::connected, {}, {}, {}, 0}); };
  s.client->hooks.disconnected = [st](const std::string& why) {
    st->Push({Event::Kind::disconnected, {}, {}, why, 0});
  };
  s.client->hooks.refused = [st](const std::string& why) {
    st->Push({Event::Kind::refused, {}, {}, why, 0});
  };
  s.client->hooks.delivered = [st](int mid) { st->Push({Event::Kind::delivered, {}, {}, {}, mid}); };
  s.thread = std::thread([st] { st->Run(); });
  try {
    s.client->Start();
  } catch (...) {
    // The thread is already running, and destroying a joinable std::thread would end the program.
    // With the client reset, a later Stop finds nothing to do.
    s.Push({Event::Kind::stop, {}, {}, {}, 0});
    s.thread.join();
    s.client.reset();
    throw;
  }
}

void MqttPublisher::Stop() {
  State& s = *state_;
  if (!s.client) return;
  // Events queued ahead of the stop are still handled; those behind it are not.
  s.Push({Event::Kind::stop, {}, {}, {}, 0});
  if (s.thread.joinable()) s.thread.join();
  s.client->Stop();  // the offline status goes out before the goodbye
  s.client.reset();
}

void MqttPublisher::PictureSaved(const PictureRecord& record) {
  state_->Push({Event::Kind::picture, record, {}, {}, 0});
}

void MqttPublisher::StatusChanged(const StationStatus& status, bool waiting) {
  state_->Push({Event::Kind::status, {},
                web::PageStatus(status, waiting, state_->options.identity), {}, 0});
}

// Call it once the station's own hooks are set, since one assigned later replaces the chain. The
// new hooks hold `this` and the station's address, so both have to live as long as the hooks may
// be called.
void MqttPublisher::Listen(Station& station) {
  Station* st = &station;
  auto saved = station.hooks.picture_saved;
  station.hooks.picture_saved = [this, saved](const PictureRecord& r) {
    if (saved) saved(r);
    PictureSaved(r);
  };
  auto changed = station.hooks.status_changed;
  station.hooks.status_changed = [this, st, changed](const StationStatus& s) {
    if (changed) changed(s);
    StatusChanged(s, st->waiting_for_input);
  };
  auto waited = station.hooks.input_waited_for;
  station.hooks.input_waited_for = [this, st, waited](const std::string& why) {
    if (waited) waited(why);
    // The waiting flag is given outright and the last status is reused, because a wait for input
    // brings no new status of its own.
    StatusChanged(st->last_status, true);
  };
  auto back = station.hooks.input_back;
  station.hooks.input_back = [this, st, back] {
    if (back) back();
    StatusChanged(st->last_status, false);
  };
}

std::vector<std::string> MqttPublisher::Outbox() const {
  std::lock_guard lock(state_->mutex);
  return state_->outbox_copy;
}

}  // namespace morvane
