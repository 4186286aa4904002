/*
 * Keeps a looping playback ring filled with modulated picture frames. StartTransmitter opens the
 * output, sets the ring playing and starts a thread that polls the play position; when little
 * audio is left ahead of it, that thread modulates the grabber's latest frame and copies it in
 * behind the audio already queued. StopTransmitter joins the thread before it releases the ring
 * and the buffer that the thread works on.
 */
#include "tx/playback_streamer.h"

#include <cstring>
#include <new>
#include <system_error>

namespace morvane {
namespace {

void ReleaseAll(PlaybackStreamer& streamer) {
  streamer.streaming = false;
  streamer.ring.reset();  // the ring goes before the device that made it
  streamer.device.reset();
  streamer.tx_block.reset();
}

// Audio queued ahead of the play position; a write position equal to the
// play position counts as a full ring, not an empty one.
int32_t QueuedBytes(int32_t write_offset, uint32_t play_position) {
  // With the write offset at 1710 and the play position at 20000 the difference is -18290; adding
  // 22050 gives 3760 bytes queued across the ring's end.
  int32_t d = write_offset - static_cast<int32_t>(play_position);
  return d <= 0 ? d + kRingBytes : d;
}

void WakeUp(PlaybackStreamer& streamer) {
  uint32_t position = streamer.last_position;
  if (streamer.ring->GetCurrentPosition(position)) {
    streamer.last_position = position;
    streamer.failed_reads = 0;
  } else if (++streamer.failed_reads >= kOutputStoppedAfterFailedReads) {
    streamer.output_stopped = true;
  }
  // After a failed read this is the old position again, so the wake-up sees no movement and queues
  // no frame.
  position = streamer.last_position;

  // The play position moved on by more than was queued: it passed the end
  // of the queued audio.
  int32_t moved = static_cast<int32_t>(position) - static_cast<int32_t>(streamer.last_seen);
  if (moved < 0) moved += kRingBytes;
  if (moved >= streamer.queued && streamer.queued < kRingBytes) ++streamer.underruns;
  streamer.last_seen = position;

  const int32_t offset = streamer.write_offset.load(std::memory_order_relaxed);
  int32_t d = QueuedBytes(offset, position);
  // The ring plays 11025 bytes a second, so one 50 ms poll uses up about 551 and the 2500 mark
  // leaves room for a few late wake-ups. After a start the full-ring reading holds the first frame
  // back until the position reaches 19550.
  if (d <= kLowWaterBytes) {
    int32_t n = ModulateFrame(*streamer.modulator, streamer.grabber->tx_frame.Latest(),
                              streamer.app->test_pattern, streamer.tx_block.get());
    WriteRing(streamer, streamer.tx_block.get(), n, offset);
    int32_t next = offset + n;
    if (next >= kRingBytes) next -= kRingBytes;
    streamer.write_offset.store(next, std::memory_order_relaxed);
    d += n;
  }
  streamer.queued = d;
}

}  // namespace

// Destroying a std::thread that is still joinable ends the program, so the writer is joined here.
PlaybackStreamer::~PlaybackStreamer() { StopTransmitter(*this); }

int32_t StartTransmitter(PlaybackStreamer& streamer, const platform::SoundOutputOpener& open_output,
                         FrameModulator& mod, FrameGrabber& grabber, const AppState& app) {
  if (streamer.writer.joinable()) return 0;  // already running
  streamer.tx_block.reset(new (std::nothrow) uint8_t[kTxBlockBytes]);
  if (!streamer.tx_block) return 0;
  streamer.device = open_output ? open_output() : nullptr;
  if (!streamer.device) {
    ReleaseAll(streamer);
    return 0;
  }
  streamer.ring = streamer.device->CreateRing(kRingBytes);
  if (!streamer.ring || !streamer.ring->Play()) {
    ReleaseAll(streamer);
    return 0;
  }
  streamer.modulator = &mod;
  streamer.grabber = &grabber;
  streamer.app = &app;
  streamer.last_position = 0;
  streamer.last_seen = 0;
  // Matches QueuedBytes(0, 0) and keeps the first wake-up from counting an underrun, as the
  // position can move 22049 bytes at most.
  streamer.queued = kRingBytes;
  streamer.failed_reads = 0;
  streamer.output_stopped = false;
  streamer.write_offset = 0;
  streamer.streaming = true;
  streamer.writer_exit = false;
  try {
    streamer.writer = std::thread([&streamer] { WriterThread(streamer); });
  } catch (const std::system_error&) {
    streamer.ring->Stop();
    ReleaseAll(streamer);
    return 0;
  }
  return 1;
}

int32_t WriterThread(PlaybackStreamer& streamer) {
  if (streamer.writer_exit) return 0;
  for (;;) {
    if (streamer.streaming) {
      WakeUp(streamer);
      streamer.sleep(kPollMs);
    } else {
      streamer.sleep(kIdleMs);
    }
    if (streamer.writer_exit) return 0;
  }
}

void WriteRing(PlaybackStreamer& streamer, const uint8_t* samples, int32_t n, int32_t offset) {
  platform::SoundRegions regions;
  if (!streamer.ring->Lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(n), regions))
    return;
  // A frame of 7920 bytes at offset 15840 splits into 6210 bytes up to the ring's end and 1710 at
  // its start.
  std::memcpy(regions.first, samples, regions.first_size);
  if (regions.second_size != 0)
    std::memcpy(regions.second, samples + regions.first_size, regions.second_size);
  streamer.ring->Unlock(regions);
}

void StopTransmitter(PlaybackStreamer& streamer) {
  if (!streamer.writer.joinable()) return;  // not running: nothing to stop
  streamer.streaming = false;
  streamer.ring->Stop();
  streamer.writer_exit = true;
  // Longer than the 500 ms idle sleep, so the thread has normally seen writer_exit by the time
  // join is called.
  streamer.sleep(kStopPauseMs);
  streamer.writer.join();
  ReleaseAll(streamer);
}

}  // namespace morvane
