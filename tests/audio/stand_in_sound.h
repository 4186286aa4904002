/*
 * Runs the code under test against sound devices that exist only in memory. An opener makes a
 * device, the device makes a looping buffer, and all of them hold a reference to one StandInState,
 * which must outlive them. Calls go into its log, while sound bytes are read and written directly
 * in its buffer, which the state owns so that a test can still look at it after the ring is
 * released. Positions and their failure flag are atomic because a script changes them while
 * another thread may read; the other plain fields are for setting before a start and reading once
 * that thread is parked or joined.
 */
#pragma once
// Recording stand-ins for the sound devices: a test sets the play or read
// position and which calls fail, and reads back what was called.
#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/audio_format.h"
#include "platform/sound_input.h"
#include "platform/sound_output.h"

namespace morvane::testing {

// Calls in the order they came, from any thread.
class CallLog {
 public:
  // The writer thread and the test's own thread both add calls, so the order is the order in which
  // they got the mutex.
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Hands out a copy, so a test can keep one and compare it with the log later.
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The looping buffer both stand-ins share: regions straight into `bytes`.
struct StandInBuffer {
  explicit StandInBuffer(uint32_t size) : bytes(size, kSilenceByte) {}
  bool Regions(uint32_t offset, uint32_t length, platform::SoundRegions& regions) {
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // Refuses without touching `regions`. A length equal to the size is allowed, and so is 0.
    if (offset >= size || length > size) return false;
    regions.first = bytes.data() + offset;
    // With 22050 bytes, offset 15840 and length 7920 this is 6210, and the other 1710 go to the
    // second region at the start of the buffer. Without a wrap the second region is null and
    // empty.
    regions.first_size = std::min(length, size - offset);
    regions.second_size = length - regions.first_size;
    regions.second = regions.second_size ? bytes.data() : nullptr;
    return true;
  }
  std::vector<uint8_t> bytes;
};

struct Lock {
  uint32_t offset, length, first_size, second_size;
};

// What the test controls and sees of one device and its buffer.
struct StandInState {
  CallLog log;
  bool open_fails = false;
  bool create_fails = false;
  bool start_fails = false;  // Play or Start
  std::atomic<uint32_t> position{0};
  std::atomic<bool> position_fails{false};
  // The capture's running count of bytes, for the position; below 0 the
  // count cannot be read.
  std::atomic<int64_t> captured{-1};
  std::set<int> failing_locks;  // by count of Lock calls from 0
  uint32_t created_size = 0;
  std::vector<Lock> locks;  // locks that succeeded
  // Counts refused locks too, and a new start does not set it back.
  int lock_calls = 0;
  std::unique_ptr<StandInBuffer> buffer;
  std::function<void()> on_stop;     // called as the buffer is stopped
  std::function<void()> on_release;  // called as the buffer is released
};

template <typename Base>
class StandInLooping : public Base {
 public:
  explicit StandInLooping(StandInState& state) : state_(state) {}
  ~StandInLooping() override {
    // Runs before the log entry and while the buffer's memory still exists, so a test can check
    // what the streamer holds at that moment.
    if (state_.on_release) state_.on_release();
    state_.log.Add("release buffer");
  }
  bool GetCurrentPosition(uint32_t& position) override {
    // Leaves `position` as the caller had it, so a test can see whether the last good one is used
    // again.
    if (state_.position_fails) return false;
    position = state_.position;
    return true;
  }
  bool Lock(uint32_t offset, uint32_t length, platform::SoundRegions& regions) override {
    // The count goes up whether or not the lock succeeds, so {0} refuses the first call and lets
    // the second through.
    if (state_.failing_locks.count(state_.lock_calls++)) return false;
    if (!state_.buffer->Regions(offset, length, regions)) return false;
    state_.locks.push_back({offset, length, regions.first_size, regions.second_size});
    return true;
  }
  // Nothing to hand back: the regions point into the buffer itself, so what was written is already
  // there.
  void Unlock(const platform::SoundRegions&) override {}
  void Stop() override {
    if (state_.on_stop) state_.on_stop();
    state_.log.Add("stop");
  }

 protected:
  bool Begin(const char* name) {
    // Logged before the outcome is known, so a failed start still shows its "play" or "start".
    state_.log.Add(name);
    return !state_.start_fails;
  }
  StandInState& state_;
};

class StandInRing : public StandInLooping<platform::PlaybackRing> {
 public:
  using StandInLooping::StandInLooping;
  bool Play() override { return Begin("play"); }
};

class StandInCaptureBuffer : public StandInLooping<platform::CaptureBuffer> {
 public:
  using StandInLooping::StandInLooping;
  bool Start() override { return Begin("start"); }
  bool GetCapturedBytes(uint64_t& captured) override {
    if (state_.captured < 0) return false;
    captured = static_cast<uint64_t>(state_.captured.load());
    return true;
  }
};

template <typename Base, typename Buffer>
class StandInDevice : public Base {
 public:
  explicit StandInDevice(StandInState& state) : state_(state) {}
  ~StandInDevice() override { state_.log.Add("release device"); }

 protected:
  std::unique_ptr<Buffer> Create(uint32_t bytes) {
    state_.log.Add("create");
    if (state_.create_fails) return nullptr;
    state_.created_size = bytes;
    // A new buffer replaces the one from an earlier start, so its bytes begin as silence again,
    // while the log and the list of locks carry on.
    state_.buffer = std::make_unique<StandInBuffer>(bytes);
    return std::make_unique<Buffer>(state_);
  }
  StandInState& state_;
};

class StandInOutput : public StandInDevice<platform::SoundOutput, StandInRing> {
 public:
  using StandInDevice::StandInDevice;
  std::unique_ptr<platform::PlaybackRing> CreateRing(uint32_t bytes) override {
    return Create(bytes);
  }
};

class StandInInput : public StandInDevice<platform::SoundInput, StandInCaptureBuffer> {
 public:
  using StandInDevice::StandInDevice;
  std::unique_ptr<platform::CaptureBuffer> CreateCaptureBuffer(uint32_t bytes) override {
    return Create(bytes);
  }
};

inline platform::SoundOutputOpener OutputOpener(StandInState& state) {
  // Captures the state by reference, and each call makes a new device on it, so one state can
  // follow several starts in a row.
  return [&state]() -> std::unique_ptr<platform::SoundOutput> {
    state.log.Add("open");
    if (state.open_fails) return nullptr;
    return std::make_unique<StandInOutput>(state);
  };
}

inline platform::SoundInputOpener InputOpener(StandInState& state) {
  return [&state]() -> std::unique_ptr<platform::SoundInput> {
    state.log.Add("open");
    if (state.open_fails) return nullptr;
    return std::make_unique<StandInInput>(state);
  };
}

}  // namespace morvane::testing
