#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sound_input.h"
#include "rx/receiver.h"

namespace morvane {

inline constexpr uint32_t CAPTURE_BUFFER_BYTES = 33075;  // 3 s
// How often the capture is polled: well inside the buffer.
inline constexpr int kTickMs = 500;
// Polls in a row whose position read failed before the capture counts as
// stopped.
inline constexpr int32_t kCaptureStoppedAfterFailedPolls = 2;

// The receiver's link to the sound card input.
struct CaptureReader {
  std::unique_ptr<platform::SoundInput> capture_device;
  std::unique_ptr<platform::CaptureBuffer> capture_buffer;
  uint32_t read_offset = 0;  // bytes handed on up to here

  // Since the last start. Bytes captured up to read_offset, handed on or
  // lost: a poll that finds more new bytes than the buffer holds loses
  // whole laps, and counts an overrun.
  uint64_t captured_seen = 0;
  uint32_t overruns = 0;
  // Set once the read position cannot be read for
  // kCaptureStoppedAfterFailedPolls polls in a row: the capture has stopped
  // on its own (the sound server gone, the device unplugged).
  int32_t failed_polls = 0;
  bool capture_stopped = false;
  // Told of the bytes just handed to the receiver, in order (the station's
  // spectrum reads the same bytes).
  std::function<void(const uint8_t* bytes, size_t n)> bytes_read;
};

// 0 when capture runs, 1 when any step failed (nothing is then left open).
int32_t StartReceiver(CaptureReader& reader, const platform::SoundInputOpener& open_input);

// Hands every byte captured since the last poll, less 128, to the
// receiver, in order. Does nothing while capture is not running.
void PollReceiver(CaptureReader& reader, Receiver& rx);

// Stops capture and releases the buffer and the device; does nothing while
// capture is not running.
void StopReceiver(CaptureReader& reader);

}  // namespace morvane
