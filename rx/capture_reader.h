#pragma once
#include <cstdint>
#include <memory>

#include "common/app_state.h"
#include "platform/sound_input.h"
#include "rx/receiver.h"
#include "rx/receiver_chain.h"

namespace morvane {

inline constexpr uint32_t CAPTURE_BUFFER_BYTES = 33075;  // 3 s

// The receiver's link to the sound card input.
struct CaptureReader {
  std::unique_ptr<platform::SoundInput> capture_device;
  std::unique_ptr<platform::CaptureBuffer> capture_buffer;
  uint32_t read_offset = 0;  // bytes handed on up to here
};

// 0 when capture runs, 1 when any step failed (nothing is then left open).
int32_t StartReceiver(CaptureReader& reader, const platform::SoundInputOpener& open_input);

// Hands every byte captured since the last poll, less 128, to
// DemodulateSample, in order.
void PollReceiver(CaptureReader& reader, ReceiverChain& rx, AppState& app);
// The same into whichever receiver was chosen.
void PollReceiver(CaptureReader& reader, Receiver& rx, AppState& app);

// Stops capture and releases the buffer and the device.
void StopReceiver(CaptureReader& reader);

}  // namespace morvane
