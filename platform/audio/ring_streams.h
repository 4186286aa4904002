#pragma once
// The playback ring and the capture buffer over a LoopingBuffer, for any
// device that can take the buffer: the loopback card and a libpulse stream
// differ only in how they attach it, let go of it, and go on their own.
#include <cstdint>
#include <utility>

#include "platform/audio/looping_buffer.h"
#include "platform/sound_input.h"
#include "platform/sound_output.h"

namespace morvane::platform {

// `End` is made with the buffer (and the device's own arguments) and has
// bool Attach(), void Detach() and bool Gone() (the device went on its
// own: the sound server gone, the card unplugged); a playback end also has
// uint32_t Ahead(), the bytes taken from the ring but not yet heard.
template <class End>
class RingPlayback : public PlaybackRing {
 public:
  template <class... Args>
  explicit RingPlayback(uint32_t bytes, Args&&... args)
      : ring_(bytes), end_(ring_, std::forward<Args>(args)...) {}
  ~RingPlayback() override { end_.Detach(); }
  bool Play() override { return end_.Attach(); }
  bool GetCurrentPosition(uint32_t& play_position) override {
    if (end_.Gone()) return false;
    play_position = ring_.position();
    return true;
  }
  bool Lock(uint32_t offset, uint32_t length, SoundRegions& regions) override {
    return ring_.Lock(offset, length, regions);
  }
  void Unlock(const SoundRegions& regions) override { ring_.Commit(regions); }
  void Stop() override { end_.Detach(); }
  uint32_t AheadBytes() override { return end_.Ahead(); }

 private:
  LoopingBuffer ring_;  // before the end, which holds it
  End end_;
};

template <class End>
class RingCapture : public CaptureBuffer {
 public:
  template <class... Args>
  explicit RingCapture(uint32_t bytes, Args&&... args)
      : buffer_(bytes), end_(buffer_, std::forward<Args>(args)...) {}
  ~RingCapture() override { end_.Detach(); }
  bool Start() override { return end_.Attach(); }
  bool GetCurrentPosition(uint32_t& read_position) override {
    if (end_.Gone()) return false;
    read_position = buffer_.position();
    return true;
  }
  bool GetCapturedBytes(uint64_t& captured) override {
    captured = buffer_.moved();
    return true;
  }
  bool Lock(uint32_t offset, uint32_t length, SoundRegions& regions) override {
    return buffer_.Lock(offset, length, regions);
  }
  void Unlock(const SoundRegions&) override {}
  void Stop() override { end_.Detach(); }

 private:
  LoopingBuffer buffer_;
  End end_;
};

}  // namespace morvane::platform
