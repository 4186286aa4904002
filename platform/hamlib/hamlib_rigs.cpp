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

  enum class Outcome { done, timed_out, given_up };
  // Runs `job` on the worker and waits for it up to `timeout_ms`; after a
  // job that took longer the worker is given up, and every later call
  // returns given_up at once. The job must hold what it uses.
  Outcome Call(std::function<void()> job, int timeout_ms) {
    if (given_up_) return Outcome::given_up;
    struct Done {
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false;
    };
    auto done = std::make_shared<Done>();
    {
      std::lock_guard lock(shared_->mutex);
      shared_->jobs.push_back([job = std::move(job), done] {
        job();
        std::lock_guard l(done->mutex);
        done->done = true;
        done->cv.notify_all();
      });
      shared_->wake.notify_all();
    }
    std::unique_lock lock(done->mutex);
    if (done->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done->done; }))
      return Outcome::done;
    given_up_ = true;
    return Outcome::timed_out;
  }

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

std::string NoAnswer(int timeout_ms) {
  return "the rig did not answer within " + std::to_string(timeout_ms / 1000) + " s";
}

class HamlibRig : public Rig {
 public:
  HamlibRig(std::unique_ptr<Worker> worker, std::shared_ptr<Handle> handle)
      : worker_(std::move(worker)), handle_(std::move(handle)) {}
  ~HamlibRig() override {
    // A rig given up keeps its thread, which frees nothing it may still
    // use; one that has stopped answering is closed without waiting.
    worker_->Call(
        [h = handle_] {
          if (h->opened) rig_close(h->rig);
          rig_cleanup(h->rig);
          h->rig = nullptr;
        },
        answering_ ? kRigCallTimeoutMs : 0);
  }

  RigResult SetPtt(bool on) override {
    return Call([on](RIG* rig) {
      return rig_set_ptt(rig, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
    });
  }

  RigResult GetPtt(bool& on) override {
    auto ptt = std::make_shared<ptt_t>(RIG_PTT_OFF);
    RigResult r = Call([ptt](RIG* rig) { return rig_get_ptt(rig, RIG_VFO_CURR, ptt.get()); });
    on = r.ok && *ptt != RIG_PTT_OFF;
    return r;
  }

 private:
  RigResult Call(std::function<int(RIG*)> call) {
    switch (worker_->Call([h = handle_, call = std::move(call)] { h->result = call(h->rig); },
                          kRigCallTimeoutMs)) {
      case Worker::Outcome::timed_out:
        answering_ = false;
        return {false, NoAnswer(kRigCallTimeoutMs) + ", given up"};
      case Worker::Outcome::given_up:
        return {false, "the rig stopped answering earlier and was given up"};
      case Worker::Outcome::done:
        break;
    }
    if (handle_->result == -RIG_ETIMEOUT || handle_->result == -RIG_EIO) answering_ = false;
    if (handle_->result != RIG_OK) return {false, Reason(handle_->result)};
    answering_ = true;
    return {true, ""};
  }

  std::unique_ptr<Worker> worker_;
  std::shared_ptr<Handle> handle_;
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
    out.reason = error == EACCES || error == EPERM
                     ? "permission denied; serial ports belong to the 'dialout' group: add your "
                       "user to it (sudo usermod -aG dialout $USER) and log in again"
                     : std::strerror(error);
    return out;
  }
  auto handle = std::make_shared<Handle>();
  handle->rig = rig_init(address.model);
  if (!handle->rig) {
    out.reason = "Hamlib has no rig model " + std::to_string(address.model);
    return out;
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
  std::setlocale(LC_NUMERIC, "C");
  auto worker = std::make_unique<Worker>();
  if (worker->Call(
          [h = handle] {
            h->result = rig_open(h->rig);
            h->opened = h->result == RIG_OK;
          },
          kRigOpenTimeoutMs) != Worker::Outcome::done) {
    out.reason = NoAnswer(kRigOpenTimeoutMs);
    return out;  // the worker keeps the rig it is stuck with
  }
  if (!handle->opened) {
    out.reason = Reason(handle->result);
    rig_cleanup(handle->rig);
    return out;
  }
  out.rig = std::make_unique<HamlibRig>(std::move(worker), std::move(handle));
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
