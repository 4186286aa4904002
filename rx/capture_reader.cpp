#include "rx/capture_reader.h"

namespace morvane {
namespace {

void Release(CaptureReader& reader) {
  reader.capture_buffer.reset();  // the buffer goes before its device
  reader.capture_device.reset();
}

// Hands the bytes captured since the last poll to `receive`, in order.
template <typename Receive>
void PollBytes(CaptureReader& reader, Receive receive) {
  uint32_t read_position = 0;
  if (!reader.capture_buffer->GetCurrentPosition(read_position)) return;
  const uint32_t count = read_position >= reader.read_offset
                             ? read_position - reader.read_offset
                             : CAPTURE_BUFFER_BYTES - reader.read_offset + read_position;
  platform::SoundRegions regions;
  if (!reader.capture_buffer->Lock(reader.read_offset, count, regions)) return;
  reader.read_offset = read_position;
  // Each byte, less 128, through the receiver in order, a run at a time.
  receive(regions.first, regions.first_size);
  if (regions.second_size != 0) receive(regions.second, regions.second_size);
  reader.capture_buffer->Unlock(regions);
}

}  // namespace

int32_t StartReceiver(CaptureReader& reader, const platform::SoundInputOpener& open_input) {
  reader.read_offset = 0;
  Release(reader);
  reader.capture_device = open_input ? open_input() : nullptr;
  if (!reader.capture_device) return 1;
  reader.capture_buffer = reader.capture_device->CreateCaptureBuffer(CAPTURE_BUFFER_BYTES);
  if (!reader.capture_buffer || !reader.capture_buffer->Start()) {
    Release(reader);
    return 1;
  }
  return 0;
}

void PollReceiver(CaptureReader& reader, ReceiverChain& rx, AppState& app) {
  PollBytes(reader, [&](const uint8_t* bytes, size_t n) { DemodulateSamples(rx, app, bytes, n); });
}

void PollReceiver(CaptureReader& reader, Receiver& rx, AppState& app) {
  PollBytes(reader, [&](const uint8_t* bytes, size_t n) { ReceiveSamples(rx, app, bytes, n); });
}

void StopReceiver(CaptureReader& reader) {
  reader.capture_buffer->Stop();
  Release(reader);
}

}  // namespace morvane
