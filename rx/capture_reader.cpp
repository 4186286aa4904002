#include "rx/capture_reader.h"

namespace morvane {
namespace {

void Release(CaptureReader& reader) {
  reader.capture_buffer.reset();  // the buffer goes before its device
  reader.capture_device.reset();
}

// Counts the whole laps lost before this poll's bytes. `captured` was read
// after the read position, so it may run ahead of it by a few bytes, never
// by a lap.
void CountOverrun(CaptureReader& reader, uint32_t read_position, uint32_t count,
                  uint64_t captured) {
  const uint64_t ahead =
      (captured % CAPTURE_BUFFER_BYTES + CAPTURE_BUFFER_BYTES - read_position) %
      CAPTURE_BUFFER_BYTES;
  if (captured < ahead) {  // a count that does not fit the position
    reader.captured_seen += count;
    return;
  }
  const uint64_t at_position = captured - ahead;
  if (at_position > reader.captured_seen + count) ++reader.overruns;
  reader.captured_seen = at_position;
}

}  // namespace

void PollReceiver(CaptureReader& reader, Receiver& rx) {
  if (!reader.capture_buffer) return;
  uint32_t read_position = 0;
  if (!reader.capture_buffer->GetCurrentPosition(read_position)) {
    if (++reader.failed_polls >= kCaptureStoppedAfterFailedPolls) reader.capture_stopped = true;
    return;
  }
  reader.failed_polls = 0;
  uint64_t captured = 0;
  const bool counted = reader.capture_buffer->GetCapturedBytes(captured);
  const uint32_t count = read_position >= reader.read_offset
                             ? read_position - reader.read_offset
                             : CAPTURE_BUFFER_BYTES - reader.read_offset + read_position;
  platform::SoundRegions regions;
  if (!reader.capture_buffer->Lock(reader.read_offset, count, regions)) return;
  reader.read_offset = read_position;
  if (counted)
    CountOverrun(reader, read_position, count, captured);
  else
    reader.captured_seen += count;
  // Each byte, less 128, through the receiver in order, a run at a time.
  ReceiveSamples(rx, regions.first, regions.first_size);
  if (regions.second_size != 0) ReceiveSamples(rx, regions.second, regions.second_size);
  if (reader.bytes_read) {
    reader.bytes_read(regions.first, regions.first_size);
    if (regions.second_size != 0) reader.bytes_read(regions.second, regions.second_size);
  }
  reader.capture_buffer->Unlock(regions);
}

int32_t StartReceiver(CaptureReader& reader, const platform::SoundInputOpener& open_input) {
  reader.read_offset = 0;
  reader.captured_seen = 0;
  reader.overruns = 0;
  reader.failed_polls = 0;
  reader.capture_stopped = false;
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

void StopReceiver(CaptureReader& reader) {
  if (reader.capture_buffer) reader.capture_buffer->Stop();
  Release(reader);
}

}  // namespace morvane
