#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sound_regions.h"

namespace morvane::platform {

// A looping capture buffer in the program's sample format. Once started the
// sound system fills it continuously, starting again at its beginning each
// time it reaches the end. Destroying it releases it.
class CaptureBuffer {
 public:
  virtual ~CaptureBuffer() = default;
  virtual bool Start() = 0;
  // The read position: captured bytes may be read up to here. Fails once
  // the capture has stopped on its own (the sound server gone, the device
  // unplugged); after Stop it still answers.
  virtual bool GetCurrentPosition(uint32_t& read_position) = 0;
  // Every byte captured since Start, whole laps included: the read position
  // is this count modulo the buffer size. Read after the position, it may be
  // a little ahead of it.
  virtual bool GetCapturedBytes(uint64_t& captured) = 0;
  // The run of `length` bytes at `offset`, to read, then hand back.
  virtual bool Lock(uint32_t offset, uint32_t length, SoundRegions& regions) = 0;
  virtual void Unlock(const SoundRegions& regions) = 0;
  virtual void Stop() = 0;
};

// An opened capture device. Destroying it releases it; the buffers it made go
// before it.
class SoundInput {
 public:
  virtual ~SoundInput() = default;
  // A stopped capture buffer of `bytes` bytes, or nullptr when refused.
  virtual std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(uint32_t bytes) = 0;
};

// Opens the chosen capture device; nullptr when there is none.
using SoundInputOpener = std::function<std::unique_ptr<SoundInput>()>;

}  // namespace morvane::platform
