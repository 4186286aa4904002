#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/audio/looping_buffer.h"
#include "platform/sound_input.h"
#include "platform/sound_output.h"

namespace morvane::platform {

// A sound card inside the process: whatever its output plays is what its
// input records, 11025 bytes a second of real time, with no sound system
// at all. One playing ring and one capture buffer at a time; silence is
// recorded while no ring plays. The card must outlive its devices.
class LoopbackSoundCard {
 public:
  LoopbackSoundCard();
  ~LoopbackSoundCard();
  LoopbackSoundCard(const LoopbackSoundCard&) = delete;
  LoopbackSoundCard& operator=(const LoopbackSoundCard&) = delete;

  SoundOutputOpener OutputOpener();
  SoundInputOpener InputOpener();

  // Bytes moved from the output to the input since the card was made.
  uint64_t bytes_moved() const { return moved_.load(std::memory_order_relaxed); }

  // The card is gone, as if unplugged: nothing plays or records any more,
  // its devices' position reads fail and nothing attaches again.
  void Unplug();
  bool unplugged() const { return unplugged_.load(std::memory_order_acquire); }

  // For the card's own devices: what plays and what records now (nullptr
  // for none). Attaching fails while another buffer is attached.
  bool AttachPlaying(LoopingBuffer* ring);
  void DetachPlaying(LoopingBuffer* ring);
  bool AttachCapturing(LoopingBuffer* buffer);
  void DetachCapturing(LoopingBuffer* buffer);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  LoopingBuffer* playing_ = nullptr;
  LoopingBuffer* capturing_ = nullptr;
  std::atomic<uint64_t> moved_{0};
  std::atomic<bool> unplugged_{false};
  std::thread clock_;
};

}  // namespace morvane::platform
