#include "platform/hamlib/hamlib_rigs.h"

#include <hamlib/rig.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace morvane::platform {
namespace {

void QuietHamlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    rig_set_debug(RIG_DEBUG_NONE);
    rig_load_all_backends();
  });
}

// Hamlib's words for an error, its first line only.
std::string Reason(int code) {
  std::string text = rigerror2(code);
  const auto end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : text;
}

std::string NameOf(const rig_caps* caps) {
  std::string name = caps->mfg_name ? caps->mfg_name : "";
  if (caps->model_name && *caps->model_name) name += (name.empty() ? "" : " ") + std::string(caps->model_name);
  return name;
}

// Runs jobs one after another on its own thread. What the thread shares
// with its owner lives as long as either, so a worker stuck in a rig call
// can be left behind safely.
class Worker {
 public:
  Worker() : shared_(std::make_shared<Shared>()) {
    std::thread([s = shared_] {
      // A rigctld that went away turns a write into SIGPIPE: held back
      // here, the write just fails.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(s->mutex);
          s->wake.wait(lock, [&] { return s->quit || !s->jobs.empty(); });
          if (s->jobs.empty()) return;
          job = std::move(s->jobs.front());
          s->jobs.pop_front();
        }
        job();
      }
    }).detach();
  }
  ~Worker() {
    std::lock_guard lock(shared_->mutex);
    shared_->quit = true;
    shared_->wake.notify_all();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  enum class Outcome { done, timed_out, given_up, cancelled };
  // Runs `job` on the worker and waits for it up to `timeout_ms`, or until
  // `cancelled` says so; after a job that took longer the worker is given
  // up, and every later call returns given_up at once. The job must hold
  // what it uses.
  Outcome Call(std::function<void()> job, int timeout_ms,
               const std::function<bool()>& cancelled = nullptr) {
    if (given_up_) return Outcome::given_up;
    struct Done {
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false;
    };
    auto done = std::make_shared<Done>();
    Post([job = std::move(job), done] {
      job();
      std::lock_guard l(done->mutex);
      done->done = true;
      done->cv.notify_all();
    });
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock lock(done->mutex);
    for (;;) {
      // A stop is looked at every 50 ms; a call without one just waits.
      const auto until = cancelled ? std::min(deadline, Clock::now() + std::chrono::milliseconds(50))
                                   : deadline;
      if (done->cv.wait_until(lock, until, [&] { return done->done; })) return Outcome::done;
      if (Clock::now() >= deadline) break;
      if (cancelled && cancelled()) {
        given_up_ = true;
        return Outcome::cancelled;
      }
    }
    given_up_ = true;
    return Outcome::timed_out;
  }

  // Queues `job` without waiting, given up or not: it runs once the call
  // the worker may be stuck in returns.
  void Post(std::function<void()> job) {
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back(std::move(job));
    shared_->wake.notify_all();
  }

  bool given_up() const { return given_up_; }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool quit = false;
  };
  std::shared_ptr<Shared> shared_;
  bool given_up_ = false;
};

// The RIG and the last result, shared with the worker's jobs.
struct Handle {
  RIG* rig = nullptr;
  bool opened = false;
  int result = RIG_OK;
};

RigWhy NoAnswer(int timeout_ms, bool given_up = false) {
  return {RigTrouble::no_answer, timeout_ms, given_up, ""};
}

// One connection to a rig: its handle, and the worker its calls run on.
struct Connection {
  std::unique_ptr<Worker> worker;
  std::shared_ptr<Handle> handle;
};

// Opens the rig on a worker of its own, waiting up to `timeout_ms` (or
// until `cancelled`). Null, with `reason` and its `why`, when it could not.
std::optional<Connection> Connect(const RigAddress& address, int timeout_ms,
                                  const std::function<bool()>& cancelled, std::string& reason,
                                  RigWhy& why) {
  reason.clear();
  why = {};
  auto handle = std::make_shared<Handle>();
  handle->rig = rig_init(address.model);
  if (!handle->rig) {
    why = {RigTrouble::no_model, address.model, false, ""};
    reason = RigWhyText(why);
    return std::nullopt;
  }
  // Keyed by CAT: a model that names no way to key, Hamlib's dummy among
  // them, is keyed by its command.
  if (handle->rig->caps->ptt_type == RIG_PTT_NONE) handle->rig->state.pttport.type.ptt = RIG_PTT_RIG;
  if (!address.device.empty())
    rig_set_conf(handle->rig, rig_token_lookup(handle->rig, "rig_pathname"), address.device.c_str());
  if (address.baud > 0)
    rig_set_conf(handle->rig, rig_token_lookup(handle->rig, "serial_speed"),
                 std::to_string(address.baud).c_str());

  // rig_open keeps the name setlocale gives for LC_NUMERIC across its own
  // switch to "C" and restores it afterwards, but that name is freed by the
  // switch unless it already is "C" (a static). Numbers in this program are
  // not formatted by the C library, so "C" costs nothing.
  // Set once: a release opens rigs on other threads later.
  if (std::strcmp(std::setlocale(LC_NUMERIC, nullptr), "C") != 0) std::setlocale(LC_NUMERIC, "C");
  auto worker = std::make_unique<Worker>();
  switch (worker->Call(
      [h = handle, network = address.model == kRigctldModel] {
        h->result = rig_open(h->rig);
        h->opened = h->result == RIG_OK;
        // rigctld's answers are waited for as long as this program's bounds
        // allow: after a first open, Hamlib's network rig waits only as long
        // as the rig behind rigctld does (half a second for the dummy).
        if (network && h->opened && h->rig->state.rigport.timeout < kRigReleaseBoundMs)
          h->rig->state.rigport.timeout = kRigReleaseBoundMs;
      },
      timeout_ms, cancelled)) {
    case Worker::Outcome::done:
      break;
    case Worker::Outcome::cancelled:
      why = {RigTrouble::stopped, 0, false, ""};
      reason = kRigOpenStopped;
      break;
    default:
      why = NoAnswer(timeout_ms);
      reason = RigWhyText(why);
      break;
  }
  if (!reason.empty()) {
    // The worker keeps the rig it is stuck with, and closes it once the
    // open returns.
    worker->Post([h = handle] {
      if (h->opened) rig_close(h->rig);
      rig_cleanup(h->rig);
    });
    return std::nullopt;
  }
  if (!handle->opened) {
    reason = Reason(handle->result);
    why = {RigTrouble::own, 0, false, reason};
    rig_cleanup(handle->rig);
    return std::nullopt;
  }
  return Connection{std::move(worker), std::move(handle)};
}

class HamlibRig : public Rig {
 public:
  HamlibRig(RigAddress address, Connection connection)
      : address_(std::move(address)), connection_(std::move(connection)) {}
  ~HamlibRig() override { Retire(); }

  RigResult SetPtt(bool on) override {
    if (!on) return Release();
    return Call(kRigCallTimeoutMs, [](RIG* rig) { return rig_set_ptt(rig, RIG_VFO_CURR, RIG_PTT_ON); });
  }

  RigResult GetPtt(bool& on) override {
    auto ptt = std::make_shared<ptt_t>(RIG_PTT_OFF);
    RigResult r =
        Call(kRigCallTimeoutMs, [ptt](RIG* rig) { return rig_get_ptt(rig, RIG_VFO_CURR, ptt.get()); });
    on = r.ok && *ptt != RIG_PTT_OFF;
    return r;
  }

 private:
  static int Off(RIG* rig) { return rig_set_ptt(rig, RIG_VFO_CURR, RIG_PTT_OFF); }

  // Released is known only from the rig's answer: a connection that does
  // not give one is left for a new one, until the bound.
  RigResult Release() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kRigReleaseBoundMs);
    auto left = [&] {
      return static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    std::string last;
    int connections = 0;
    if (!connection_.worker->given_up()) {
      ++connections;
      RigResult r = Call(kRigCallTimeoutMs, Off);
      if (r.ok || !r.unanswered) return MayBeKeyed(r);
      last = r.reason;
    }
    while (left() > 0) {
      std::string why;
      RigWhy unused;
      std::optional<Connection> fresh =
          Connect(address_, std::min(left(), kRigOpenTimeoutMs), nullptr, why, unused);
      if (!fresh) {
        last = why;
        // A rigctld that is not there (yet) refuses at once: not too often.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(left(), 0, 200)));
        continue;
      }
      ++connections;
      Retire();
      connection_ = std::move(*fresh);
      answering_ = true;
      if (left() <= 0) break;
      RigResult r = Call(left(), Off);
      if (r.ok || !r.unanswered) return MayBeKeyed(r);
      last = r.reason;
    }
    return RigFailed({RigTrouble::release_unanswered, connections, false, last}, true);
  }

  static RigResult MayBeKeyed(RigResult r) {
    if (r.ok) return r;
    r.why = {RigTrouble::may_be_keyed, 0, false, r.reason};
    r.reason = RigWhyText(r.why);
    return r;
  }

  // Closes the connection: waited for while the rig answers, otherwise
  // left to its worker, which closes it once the call it is stuck in
  // returns, freeing nothing that call may still use.
  void Retire() {
    if (!connection_.worker) return;
    auto close = [h = connection_.handle] {
      if (h->opened) rig_close(h->rig);
      rig_cleanup(h->rig);
      h->rig = nullptr;
    };
    if (answering_ && !connection_.worker->given_up())
      connection_.worker->Call(close, kRigCallTimeoutMs);
    else
      connection_.worker->Post(close);
    connection_ = {};
  }

  RigResult Call(int timeout_ms, std::function<int(RIG*)> call) {
    Handle& h = *connection_.handle;
    switch (connection_.worker->Call(
        [h = connection_.handle, call = std::move(call)] { h->result = call(h->rig); }, timeout_ms)) {
      case Worker::Outcome::timed_out:
      case Worker::Outcome::cancelled:
        answering_ = false;
        return RigFailed(NoAnswer(timeout_ms, true), true);
      case Worker::Outcome::given_up:
        return RigFailed({RigTrouble::given_up, 0, false, ""}, true);
      case Worker::Outcome::done:
        break;
    }
    if (h.result == -RIG_ETIMEOUT || h.result == -RIG_EIO) {
      answering_ = false;
      return {false, Reason(h.result), true};
    }
    if (h.result != RIG_OK) return {false, Reason(h.result)};
    answering_ = true;
    return {true, ""};
  }

  RigAddress address_;
  Connection connection_;
  bool answering_ = true;
};

}  // namespace

RigOpenResult HamlibRigs::Open(const RigAddress& address) {
  QuietHamlib();
  RigOpenResult out;
  out.name = HamlibModelName(address.model);
  // Hamlib says only "IO error" of a device that is missing or not ours.
  if (!address.device.empty() && address.device[0] == '/' &&
      ::access(address.device.c_str(), R_OK | W_OK) != 0) {
    const int error = errno;
    out.why = error == EACCES || error == EPERM ? RigWhy{RigTrouble::permission, 0, false, ""}
                                                : RigWhy{RigTrouble::own, 0, false, std::strerror(error)};
    out.reason = RigWhyText(out.why);
    return out;
  }
  std::optional<Connection> connection =
      Connect(address, kRigOpenTimeoutMs, stop_opening, out.reason, out.why);
  if (connection) out.rig = std::make_unique<HamlibRig>(address, std::move(*connection));
  return out;
}

std::vector<RigModel> HamlibRigModels() {
  QuietHamlib();
  std::vector<RigModel> models;
  rig_list_foreach(
      [](const rig_caps* caps, rig_ptr_t data) {
        auto* list = static_cast<std::vector<RigModel>*>(data);
        list->push_back({static_cast<int32_t>(caps->rig_model), caps->mfg_name ? caps->mfg_name : "",
                         caps->model_name ? caps->model_name : ""});
        return 1;
      },
      &models);
  std::sort(models.begin(), models.end(), [](const RigModel& a, const RigModel& b) {
    if (a.maker != b.maker) return a.maker < b.maker;
    if (a.name != b.name) return a.name < b.name;
    return a.model < b.model;
  });
  return models;
}

std::string HamlibModelName(int32_t model) {
  QuietHamlib();
  if (const rig_caps* caps = rig_get_caps(model)) return NameOf(caps);
  return "model " + std::to_string(model);
}

}  // namespace morvane::platform
