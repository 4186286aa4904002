#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sound_regions.h"

namespace morvane::platform {

// The bytes of a looping playback or capture buffer, shared between the
// program's thread and the sound system's. The sound system takes or puts
// bytes at `position`, which then moves on and wraps; the program locks a
// run as regions of a private copy, so the shared bytes are held only for
// a memcpy on either side. Starts as silence.
class LoopingBuffer {
 public:
  explicit LoopingBuffer(uint32_t size);

  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t position() const {
    return static_cast<uint32_t>(moved_.load(std::memory_order_acquire) % bytes_.size());
  }
  // Bytes taken or put since the buffer was made; `position` is this count
  // modulo the size.
  uint64_t moved() const { return moved_.load(std::memory_order_acquire); }

  // Sound system side: plays n bytes out / records n bytes in.
  void Take(uint8_t* out, size_t n);
  void Put(const uint8_t* in, size_t n);

  // Program side, one thread at a time: the run at `offset` as one or two
  // regions holding what the buffer holds there now.
  bool Lock(uint32_t offset, uint32_t length, SoundRegions& regions);
  // Writes the regions back (playback).
  void Commit(const SoundRegions& regions);

 private:
  void CopyOut(uint32_t at, uint8_t* out, size_t n);  // with the mutex held
  void CopyIn(uint32_t at, const uint8_t* in, size_t n);

  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> staging_;  // the program's copy, laid out as bytes_
  std::mutex mutex_;
  std::atomic<uint64_t> moved_{0};
};

}  // namespace morvane::platform
