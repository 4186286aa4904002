#include "platform/audio/pulse_sound_system.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "common/audio_format.h"
#include "platform/audio/ring_streams.h"
#include "platform/audio/looping_buffer.h"

namespace morvane::platform {

namespace {

// The sink is kept 300 ms ahead and topped up 100 ms at a time: few writes
// to the sound server, and the ring's play position moves in runs still
// far below the streamer's low water.
constexpr uint32_t kPlaybackAheadBytes = kSampleRate * 3 / 10;
constexpr uint32_t kPlaybackTopUpBytes = kSampleRate / 10;
// The ring is read every 500 ms: 200 ms blocks wake the sound thread
// seldom and arrive in time.
constexpr uint32_t kCaptureBlockBytes = kSampleRate / 5;
// A server that takes the connection but does not answer is given up, and
// not waited for again for a while: the start, which asks it for outputs,
// inputs and a stream one after the other, waits for it once.
constexpr pa_usec_t kConnectLimitUsec = 3 * PA_USEC_PER_SEC;
constexpr std::chrono::seconds kSilentServerRest{10};
// How often a wait for the server looks whether the program is stopping.
constexpr pa_usec_t kStopLookUsec = PA_USEC_PER_SEC / 10;

// Holds the mainloop's lock for a scope (not on the mainloop's own thread).
class Locked {
 public:
  explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~Locked() { pa_threaded_mainloop_unlock(loop_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// A device as the server lists it. monitor marks a source that records what a sink plays: it can
// be picked by name but is left out of the lists shown to the user.
struct Device {
  std::string description;
  std::string name;
  bool monitor = false;
};

// Shows both names, since Resolve accepts either one.
std::string Label(const std::string& description, const std::string& name) {
  return description + " (" + name + ")";
}

}  // namespace

struct PulseSoundSystem::Connection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;  // with the loop's lock held

  mutable std::mutex problems_mutex;
  std::string output_problem;
  std::string input_problem;

  // True once the program is stopping: no wait for the server then.
  std::function<bool()> stopping;
  // Until when a server that did not answer is not tried again.
  std::chrono::steady_clock::time_point silent_until{};

  Connection() {
    loop = pa_threaded_mainloop_new();
    if (loop) {
      pa_threaded_mainloop_set_name(loop, "morvane-audio");
      // A loop that does not start is freed and set to null, so one null test covers both ways to
      // fail.
      if (pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
      }
    }
  }
  // The context is dropped under the lock while the thread still runs. The lock must be given up
  // before the stop, which waits for the thread to end: a thread that still needed the lock would
  // never get there.
  ~Connection() {
    if (!loop) return;
    {
      Locked lock(loop);
      Drop();
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }

  // Only wakes the threads in pa_threaded_mainloop_wait; each then reads the state again for
  // itself.
  static void Signal(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  // Needs the lock. The callback goes first, so that disconnecting does not signal through it;
  // does nothing when there is no context.
  void Drop() {
    if (!context) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }

  // The last error belongs to the context, so this must be read before Drop. A null context here
  // means that it could not be made.
  std::string Reason() const {
    return context ? pa_strerror(pa_context_errno(context)) : "out of memory";
  }

  // With the lock held: a ready context, a new one when the last one died
  // (the server gone, restarted); false with `why`.
  bool Ready(std::string& why) {
    if (!loop) {
      why = "the sound thread could not be started";
      return false;
    }
    if (context && pa_context_get_state(context) == PA_CONTEXT_READY) return true;
    Drop();
    if (stopping && stopping()) {
      why = "no sound server: not waited for, the program is stopping";
      return false;
    }
    if (std::chrono::steady_clock::now() < silent_until) {
      why = "no sound server: it does not answer";
      return false;
    }
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Morvane");
    if (!context) {
      why = "no sound server: out of memory";
      return false;
    }
    pa_context_set_state_callback(context, Signal, loop);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      why = "no sound server: " + Reason();
      return false;
    }
    struct Limit {
      pa_threaded_mainloop* loop;
      pa_context* context;
      pa_usec_t end;
      bool passed = false;
    } limit{loop, context, pa_rtclock_now() + kConnectLimitUsec};
    // Wakes the wait now and then, to give up at the limit or at a stop.
    pa_time_event* timer = pa_context_rttime_new(
        context, pa_rtclock_now() + kStopLookUsec,
        [](pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* data) {
          auto* l = static_cast<Limit*>(data);
          const pa_usec_t now = pa_rtclock_now();
          if (now >= l->end)
            l->passed = true;
          else
            pa_context_rttime_restart(l->context, e, std::min(now + kStopLookUsec, l->end));
          pa_threaded_mainloop_signal(l->loop, 0);
        },
        &limit);
    pa_context_state_t state;
    bool stopped = false;
    while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(state) && !limit.passed && !(stopped = stopping && stopping()))
      pa_threaded_mainloop_wait(loop);
    if (timer) pa_threaded_mainloop_get_api(loop)->time_free(timer);
    if (state == PA_CONTEXT_READY) return true;
    if (limit.passed) silent_until = std::chrono::steady_clock::now() + kSilentServerRest;
    why = stopped        ? "no sound server: not waited for, the program is stopping"
          : limit.passed ? "no sound server: it does not answer"
                         : "no sound server: " + Reason();
    return false;
  }

  // With the lock held: waits for an operation (or the context's end).
  bool Finish(pa_operation* op) {
    // The library returns null when it could not issue the request at all.
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    // An operation is cancelled when its context ends, which also stops the loop above, and that
    // counts as failure. The state is read before the reference is given up.
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
  }

  // With the lock held: the outputs (sinks) or inputs (sources), and the
  // name of the default one.
  bool List(bool outputs, std::vector<Device>& devices, std::string& default_name,
            std::string& why) {
    if (!Ready(why)) return false;
    struct Listing {
      pa_threaded_mainloop* loop;
      bool outputs;
      std::vector<Device>* devices;
      std::string* default_name;
    } listing{loop, outputs, &devices, &default_name};
    const bool got_server = Finish(pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* l = static_cast<Listing*>(data);
          const char* name =
              !info ? nullptr : l->outputs ? info->default_sink_name : info->default_source_name;
          // Without a default device the caller's string is left as it was.
          if (name) *l->default_name = name;
          pa_threaded_mainloop_signal(l->loop, 0);
        },
        &listing));
    pa_operation* op =
        outputs ? pa_context_get_sink_info_list(
                      context,
                      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                        auto* l = static_cast<Listing*>(data);
                        // Called once for each sink with eol 0, then once more with eol set and no
                        // sink. The strings belong to the library and last only for the call, so
                        // they are copied.
                        if (eol == 0 && info)
                          l->devices->push_back({info->description ? info->description : info->name,
                                                 info->name, false});
                        pa_threaded_mainloop_signal(l->loop, 0);
                      },
                      &listing)
                : pa_context_get_source_info_list(
                      context,
                      [](pa_context*, const pa_source_info* info, int eol, void* data) {
                        auto* l = static_cast<Listing*>(data);
                        // A monitor source carries the index of its sink; a real input has
                        // PA_INVALID_INDEX there.
                        if (eol == 0 && info)
                          l->devices->push_back({info->description ? info->description : info->name,
                                                 info->name,
                                                 info->monitor_of_sink != PA_INVALID_INDEX});
                        pa_threaded_mainloop_signal(l->loop, 0);
                      },
                      &listing);
    if (!got_server || !Finish(op)) {
      why = "the sound server did not list its devices: " + Reason();
      return false;
    }
    return true;
  }

  // The device `name` picks: its server name (empty for the default, which
  // may then follow the server's default) and its label for messages.
  bool Resolve(bool output, const std::string& name, std::string& id, std::string& label,
               std::string& why) {
    // Takes the lock itself, so loop must not be null and the caller must not rely on state read
    // earlier.
    Locked lock(loop);
    std::vector<Device> devices;
    std::string default_name;
    if (!List(output, devices, default_name, why)) return false;
    const char* kind = output ? "output" : "input";
    // The default must be in the list, but only its label is kept: the empty id later becomes a
    // null device, which leaves the choice to the server.
    if (name.empty()) {
      for (const Device& d : devices)
        if (d.name == default_name) {
          id.clear();
          label = Label(d.description, d.name);
          return true;
        }
      why = std::string("no default ") + kind + " on the sound server";
      return false;
    }
    // The first device whose description or server name matches exactly wins, so of two with the
    // same description the second needs its server name. Monitors match as well.
    for (const Device& d : devices)
      if (d.description == name || d.name == name) {
        id = d.name;
        label = Label(d.description, d.name);
        return true;
      }
    why = std::string("no ") + kind + " named '" + name + "'; present: ";
    bool any = false;
    for (const Device& d : devices) {
      // Monitors are left out of the suggestions, though the search above accepts them.
      if (d.monitor) continue;
      why += (any ? ", " : "") + Label(d.description, d.name);
      any = true;
    }
    if (!any) why += "none";
    return false;
  }

  // An empty problem clears the earlier message; the two directions do not touch each other's.
  void Tell(bool output, const std::string& problem) {
    std::lock_guard<std::mutex> lock(problems_mutex);
    (output ? output_problem : input_problem) = problem;
  }
  std::string Problem(bool output) const {
    std::lock_guard<std::mutex> lock(problems_mutex);
    return output ? output_problem : input_problem;
  }
};

namespace {

using Connection = PulseSoundSystem::Connection;

// One playback or record stream and whether it ended without being asked
// (the server gone, the device unplugged). Opened, closed and destroyed on
// the program's threads; its callbacks run on the mainloop's thread.
class Stream {
 public:
  Stream(Connection& connection, bool output, std::string id, std::string label)
      : c_(connection), output_(output), id_(std::move(id)), label_(std::move(label)) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  bool Open(LoopingBuffer& buffer) {
    Locked lock(c_.loop);
    if (stream_) return true;
    std::string why;
    if (!c_.Ready(why)) {
      c_.Tell(output_, why);
      return false;
    }
    // The signal's own format: 8-bit unsigned mono at the sample rate.
    const pa_sample_spec format{PA_SAMPLE_U8, static_cast<uint32_t>(kSampleRate), 1};
    stream_ = pa_stream_new(c_.context, output_ ? "Morvane transmitter" : "Morvane receiver",
                            &format, nullptr);
    if (!stream_) {
      c_.Tell(output_, Refused());
      return false;
    }
    buffer_ = &buffer;
    asked_ = false;
    stopped_.store(false, std::memory_order_release);
    pa_stream_set_state_callback(stream_, OnState, this);
    pa_buffer_attr attr;
    attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = attr.fragsize = UINT32_MAX;
    // A device chosen by name is that device or none: unplugged, the
    // stream ends rather than moving to another one.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                      (id_.empty() ? 0 : PA_STREAM_DONT_MOVE));
    const char* device = id_.empty() ? nullptr : id_.c_str();
    int rc;
    if (output_) {
      attr.tlength = kPlaybackAheadBytes;
      attr.minreq = kPlaybackTopUpBytes;
      pa_stream_set_write_callback(stream_, OnWritable, this);
      rc = pa_stream_connect_playback(stream_, device, &attr, flags, nullptr, nullptr);
    } else {
      attr.fragsize = kCaptureBlockBytes;
      pa_stream_set_read_callback(stream_, OnReadable, this);
      rc = pa_stream_connect_record(stream_, device, &attr, flags);
    }
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;
    if (rc == 0)
      while ((state = pa_stream_get_state(stream_)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state))
        pa_threaded_mainloop_wait(c_.loop);
    if (rc == 0 && state == PA_STREAM_READY) {
      c_.Tell(output_, "");
      return true;
    }
    c_.Tell(output_, Refused());
    CloseLocked();
    return false;
  }

  void Close() {
    Locked lock(c_.loop);
    CloseLocked();
  }

  bool stopped_on_its_own() const { return stopped_.load(std::memory_order_acquire); }

  // How long until the last byte handed over plays, in bytes; false when the
  // server cannot say.
  bool LatencyBytes(uint32_t& bytes) {
    Locked lock(c_.loop);
    if (!stream_ || !output_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return false;
    pa_operation* op = pa_stream_update_timing_info(stream_, OnTimingInfo, this);
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(c_.loop);
    pa_operation_unref(op);
    pa_usec_t us = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &us, &negative) != 0 || negative) return false;
    bytes = static_cast<uint32_t>(us * kSampleRate / 1000000);
    return true;
  }

 private:
  std::string Refused() const {
    return "the sound server refused the " + std::string(output_ ? "output " : "input ") + label_ +
           ": " + c_.Reason();
  }

  // Needs the lock, and may be called again or without a stream. The callbacks are removed before
  // disconnecting, so this end is not taken for one that came by itself. Callbacks run under the
  // same lock, so none is using the object during or after this.
  void CloseLocked() {
    asked_ = true;
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    // Only a live stream can be disconnected; one that failed or ended is just released.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  static void OnState(pa_stream* s, void* data) {
    auto* self = static_cast<Stream*>(data);
    const pa_stream_state_t state = pa_stream_get_state(s);
    // A failure while Open is still waiting counts as well, as asked_ is already false then; the
    // next Open that gets as far as a new stream clears the flag.
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !self->asked_)
      self->stopped_.store(true, std::memory_order_release);
    pa_threaded_mainloop_signal(self->c_.loop, 0);
  }

  static void OnTimingInfo(pa_stream*, int, void* data) {
    pa_threaded_mainloop_signal(static_cast<Stream*>(data)->c_.loop, 0);
  }

  // Every byte handed over moves the play position.
  static void OnWritable(pa_stream* s, size_t n, void* data) {
    auto* self = static_cast<Stream*>(data);
    // Fills the whole request at once, so the position runs ahead of what is heard by what the
    // server holds. Without a free function pa_stream_write copies the data, so chunk_ can be used
    // again on the next call.
    self->chunk_.resize(n);
    self->buffer_->Take(self->chunk_.data(), n);
    pa_stream_write(s, self->chunk_.data(), n, nullptr, 0, PA_SEEK_RELATIVE);
  }

  static void OnReadable(pa_stream* s, size_t, void* data) {
    auto* self = static_cast<Stream*>(data);
    const void* bytes = nullptr;
    size_t n = 0;
    // An empty queue gives n 0 and ends the loop without a drop. A hole gives a size but no data,
    // and like any other piece must be dropped before the next one can be seen.
    while (pa_stream_peek(s, &bytes, &n) == 0 && n > 0) {
      if (bytes) {
        self->buffer_->Put(static_cast<const uint8_t*>(bytes), n);
      } else {  // a hole in the recording: silence keeps the time
        self->chunk_.assign(n, kSilenceByte);
        self->buffer_->Put(self->chunk_.data(), n);
      }
      pa_stream_drop(s);
    }
  }

  Connection& c_;
  const bool output_;
  const std::string id_;
  const std::string label_;
  pa_stream* stream_ = nullptr;  // with the loop's lock held
  LoopingBuffer* buffer_ = nullptr;
  bool asked_ = true;  // with the lock held
  // Atomic because the position reads look at it without the mainloop's lock.
  std::atomic<bool> stopped_{false};
  std::vector<uint8_t> chunk_;  // the mainloop's thread only
};

// A stream's end of a ring: the mainloop's callbacks play or record into it.
class StreamEnd {
 public:
  StreamEnd(LoopingBuffer& ring, Connection& c, bool output, const std::string& id,
            const std::string& label)
      : ring_(ring), stream_(c, output, id, label) {}
  bool Attach() { return stream_.Open(ring_); }
  void Detach() { stream_.Close(); }
  bool Gone() const { return stream_.stopped_on_its_own(); }
  // What the server holds ahead of what is heard, in bytes.
  uint32_t Ahead() {
    uint32_t bytes = 0;
    return stream_.LatencyBytes(bytes) ? bytes : 0;
  }

 private:
  LoopingBuffer& ring_;
  Stream stream_;
};

class PulseSoundOutput : public SoundOutput {
 public:
  PulseSoundOutput(Connection& c, std::string id, std::string label)
      : c_(c), id_(std::move(id)), label_(std::move(label)) {}
  std::unique_ptr<PlaybackRing> CreateRing(uint32_t bytes) override {
    if (bytes == 0) return nullptr;
    return std::make_unique<RingPlayback<StreamEnd>>(bytes, c_, true, id_, label_);
  }

 private:
  Connection& c_;
  std::string id_, label_;
};

class PulseSoundInput : public SoundInput {
 public:
  PulseSoundInput(Connection& c, std::string id, std::string label)
      : c_(c), id_(std::move(id)), label_(std::move(label)) {}
  std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(uint32_t bytes) override {
    if (bytes == 0) return nullptr;
    return std::make_unique<RingCapture<StreamEnd>>(bytes, c_, false, id_, label_);
  }

 private:
  Connection& c_;
  std::string id_, label_;
};

// Any failure gives an empty list and stores no message. The default is marked by comparing server
// names, as descriptions need not be unique.
std::vector<PulseSoundSystem::DeviceName> Names(Connection& c, bool outputs) {
  std::vector<PulseSoundSystem::DeviceName> names;
  if (!c.loop) return names;
  Locked lock(c.loop);
  std::vector<Device> devices;
  std::string default_name, why;
  if (!c.List(outputs, devices, default_name, why)) return names;
  for (const Device& d : devices)
    if (!d.monitor) names.push_back({d.description, d.name, d.name == default_name});
  return names;
}

}  // namespace

PulseSoundSystem::PulseSoundSystem() : connection_(std::make_unique<Connection>()) {}

PulseSoundSystem::~PulseSoundSystem() = default;

void PulseSoundSystem::GiveUpWaitingWhen(std::function<bool()> stopping) {
  if (!connection_->loop) return;
  Locked lock(connection_->loop);
  connection_->stopping = std::move(stopping);
}

std::vector<PulseSoundSystem::DeviceName> PulseSoundSystem::Outputs() {
  return Names(*connection_, true);
}

std::vector<PulseSoundSystem::DeviceName> PulseSoundSystem::Inputs() {
  return Names(*connection_, false);
}

// The opener holds a bare pointer to the connection, so this object must outlive the opener and
// what it opens. The name is looked up on each call, so a device plugged in after the opener was
// made can still be found.
SoundOutputOpener PulseSoundSystem::OutputOpener(std::string name) {
  return [c = connection_.get(), name]() -> std::unique_ptr<SoundOutput> {
    std::string id, label, why;
    // loop is tested first because Resolve locks it.
    if (!c->loop || !c->Resolve(true, name, id, label, why)) {
      c->Tell(true, c->loop ? why : "the sound thread could not be started");
      return nullptr;
    }
    c->Tell(true, "");
    return std::make_unique<PulseSoundOutput>(*c, id, label);
  };
}

SoundInputOpener PulseSoundSystem::InputOpener(std::string name) {
  // Works as the output's opener does, but on sources and with the input's message.
  return [c = connection_.get(), name]() -> std::unique_ptr<SoundInput> {
    std::string id, label, why;
    if (!c->loop || !c->Resolve(false, name, id, label, why)) {
      c->Tell(false, c->loop ? why : "the sound thread could not be started");
      return nullptr;
    }
    c->Tell(false, "");
    return std::make_unique<PulseSoundInput>(*c, id, label);
  };
}

// The message is set by the opener or by the stream's Open, and is empty after the latest of these
// succeeded.
std::string PulseSoundSystem::OutputProblem() const { return connection_->Problem(true); }

std::string PulseSoundSystem::InputProblem() const { return connection_->Problem(false); }

}  // namespace morvane::platform
