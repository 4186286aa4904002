#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sound_regions.h"

namespace morvane::platform {

// A looping playback buffer in the program's sample format. It holds
// silence until written; once playing it plays from position 0 and wraps
// at its end for ever. Destroying it releases it.
class PlaybackRing {
 public:
  virtual ~PlaybackRing() = default;
  virtual bool Play() = 0;
  // The play position, 0..size-1: the next byte the sound system takes.
  // Fails once the output has stopped on its own (the sound server gone,
  // the device unplugged); after Stop it still answers.
  virtual bool GetCurrentPosition(uint32_t& play_position) = 0;
  // A run of `length` bytes at `offset` to write into, then hand back.
  virtual bool Lock(uint32_t offset, uint32_t length, SoundRegions& regions) = 0;
  virtual void Unlock(const SoundRegions& regions) = 0;
  virtual void Stop() = 0;
  // Bytes the sound system has taken from the ring but not played yet (its
  // own buffer and the device's latency); 0 where that is nothing or not
  // known.
  virtual uint32_t AheadBytes() { return 0; }
};

// An opened sound output device. Destroying it releases it; the rings it made go
// before it.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // A stopped ring of `bytes` bytes, or nullptr when the device refuses.
  virtual std::unique_ptr<PlaybackRing> CreateRing(uint32_t bytes) = 0;
};

// Opens the chosen output device (the default one, or one by name); nullptr
// when there is none or it cannot be opened.
using SoundOutputOpener = std::function<std::unique_ptr<SoundOutput>()>;

}  // namespace morvane::platform
