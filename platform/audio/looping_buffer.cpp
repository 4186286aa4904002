/*
 * Keeps a ring of bytes that one side moves through with Take or Put while the other works on a
 * staging copy between Lock and Commit. One running count gives the position for both directions,
 * and the mutex covers the copies in and out of the ring.
 */
#include "platform/audio/looping_buffer.h"

#include <algorithm>
#include <cstring>

#include "common/audio_format.h"

namespace morvane::platform {

LoopingBuffer::LoopingBuffer(uint32_t size) : bytes_(size, kSilenceByte), staging_(size) {}

void LoopingBuffer::CopyOut(uint32_t at, uint8_t* out, size_t n) {
  while (n > 0) {
    size_t run = std::min<size_t>(n, bytes_.size() - at);
    std::memcpy(out, bytes_.data() + at, run);
    out += run;
    n -= run;
    at = 0;
  }
}

void LoopingBuffer::CopyIn(uint32_t at, const uint8_t* in, size_t n) {
  while (n > 0) {
    // Copies up to the end of the ring, then goes on at 0: with a size of 1000, 250 bytes at 900
    // go as 100 and then 150.
    size_t run = std::min<size_t>(n, bytes_.size() - at);
    std::memcpy(bytes_.data() + at, in, run);
    in += run;
    n -= run;
    at = 0;
  }
}

void LoopingBuffer::Take(uint8_t* out, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t moved = moved_.load(std::memory_order_relaxed);
  CopyOut(static_cast<uint32_t>(moved % bytes_.size()), out, n);
  moved_.store(moved + n, std::memory_order_release);
}

void LoopingBuffer::Put(const uint8_t* in, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t moved = moved_.load(std::memory_order_relaxed);
  // More than a whole lap at once keeps only the newest lap.
  const size_t skip = n > bytes_.size() ? n - bytes_.size() : 0;
  // The skipped bytes still count, so the position ends where a full recording would: 2500 bytes
  // into a ring of 1000 skip 1500 and move the count by 2500.
  CopyIn(static_cast<uint32_t>((moved + skip) % bytes_.size()), in + skip, n - skip);
  moved_.store(moved + n, std::memory_order_release);
}

bool LoopingBuffer::Lock(uint32_t offset, uint32_t length, SoundRegions& regions) {
  if (offset >= size() || length > size()) return false;
  regions.first = staging_.data() + offset;
  regions.first_size = std::min(length, size() - offset);
  // What does not fit before the end continues at the start; 0 when the run does not wrap.
  regions.second_size = length - regions.first_size;
  regions.second = regions.second_size ? staging_.data() : nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  std::memcpy(regions.first, bytes_.data() + offset, regions.first_size);
  std::memcpy(staging_.data(), bytes_.data(), regions.second_size);
  return true;
}

void LoopingBuffer::Commit(const SoundRegions& regions) {
  if (!regions.first) return;
  // The offset is recovered from the pointer, so the regions must come from this buffer's Lock.
  const uint32_t offset = static_cast<uint32_t>(regions.first - staging_.data());
  std::lock_guard<std::mutex> lock(mutex_);
  std::memcpy(bytes_.data() + offset, regions.first, regions.first_size);
  std::memcpy(bytes_.data(), staging_.data(), regions.second_size);
}

}  // namespace morvane::platform
