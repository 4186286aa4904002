/*
 * Keeps a looping sound ring filled from a writer thread. StartTransmitter opens the output and
 * starts the thread; at each poll WakeUp reads the play position and queues at most one block when
 * little audio is left ahead of it; StopTransmitter joins the thread and releases the output.
 * BeginIdentify turns the writer from frames to Morse for the rest of that run, and
 * IdentifyRemainingMs and WaitForIdentify follow its end. Caller and writer meet in the streamer's
 * atomics: the caller fills `cw` before it sets `identify`, and the writer uses it from then on.
 */
#include "tx/playback_streamer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "common/audio_format.h"

namespace morvane {
namespace {

// For a failed start and for the end of a stop. No writer thread may be running, since it uses the
// ring and tx_block.
void ReleaseAll(PlaybackStreamer& streamer) {
  streamer.streaming = false;
  streamer.ring.reset();  // the ring goes before the device that made it
  streamer.device.reset();
  streamer.tx_block.reset();
}

// Audio queued ahead of the play position; a write position equal to the
// play position counts as a full ring, not an empty one.
int32_t QueuedBytes(int32_t write_offset, uint32_t play_position) {
  // Write offset 1000 with the play position at 21000 gives -20000, so 2050 bytes are queued
  // across the ring's end.
  int32_t d = write_offset - static_cast<int32_t>(play_position);
  return d <= 0 ? d + kRingBytes : d;
}

constexpr int64_t kIdentifyMarginNs = 10000000;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The Morse a block at a time where a frame would go, then silence, so the
// ring never replays a frame while the radio is still keyed.
void QueueIdentify(PlaybackStreamer& streamer, int32_t offset, int32_t d) {
  if (d <= kLowWaterBytes) {
    uint8_t* block = streamer.tx_block.get();
    int32_t n = 0;
    if (!streamer.cw.done()) {
      n = streamer.cw.Process(block, kFrameSamples);
      // written_total does not count this block yet, so the sum is the Morse's end in bytes since
      // the start. The done() test above lets this happen once; later blocks are pure silence.
      if (streamer.cw.done()) streamer.cw_end_total = streamer.written_total + n;
    }
    // 128 is the middle of unsigned 8-bit audio, so it is silence.
    std::memset(block + n, 128, static_cast<size_t>(kFrameSamples - n));
    WriteRing(streamer, block, kFrameSamples, offset);
    int32_t next = offset + kFrameSamples;
    if (next >= kRingBytes) next -= kRingBytes;
    streamer.write_offset.store(next, std::memory_order_relaxed);
    d += kFrameSamples;
    streamer.written_total += kFrameSamples;
  }
  streamer.queued = d;
  if (streamer.cw_end_total < 0) return;
  // Taken from the ring is not yet heard: the sound system's own buffer.
  const int64_t left = streamer.cw_end_total - streamer.played_total + streamer.ring->AheadBytes();
  // Runs at each wake-up once the Morse is all queued, so the end time is corrected as the
  // position moves.
  if (left <= 0) {
    streamer.identified.store(true, std::memory_order_release);
  } else {
    // A little after the estimate: the position moves on in the output's
    // own steps.
    streamer.identify_end_ns.store(SteadyNs() + left * 1000000000 / kSampleRate + kIdentifyMarginNs,
                                   std::memory_order_release);
  }
}

void WakeUp(PlaybackStreamer& streamer) {
  uint32_t position = streamer.last_position;
  if (streamer.ring->GetCurrentPosition(position)) {
    streamer.last_position = position;
    streamer.failed_reads = 0;
  } else if (++streamer.failed_reads >= kOutputStoppedAfterFailedReads) {
    // Only reported: the writer goes on polling, and a later good read clears the count but not
    // this flag.
    streamer.output_stopped = true;
  }
  // Read again from last_position, so a failed read goes on with the last good position and counts
  // as no movement.
  position = streamer.last_position;

  // The play position moved on by more than was queued: it passed the end
  // of the queued audio.
  int32_t moved = static_cast<int32_t>(position) - static_cast<int32_t>(streamer.last_seen);
  // From 21000 to 950 is -20050, so 2000 bytes were played. A full lap between two wake-ups would
  // not show; the poll is far shorter than the ring's 2 s.
  if (moved < 0) moved += kRingBytes;
  // Must be judged from the last wake-up's count: once the position is past the write offset,
  // QueuedBytes reports a nearly full ring.
  if (moved >= streamer.queued && streamer.queued < kRingBytes) ++streamer.underruns;
  streamer.last_seen = position;
  streamer.played_total += moved;

  // Relaxed is enough: while the thread runs, only the writer stores it.
  const int32_t offset = streamer.write_offset.load(std::memory_order_relaxed);
  int32_t d = QueuedBytes(offset, position);
  // Pairs with the release store in BeginIdentify, so the writer sees `cw` complete.
  if (streamer.identify.load(std::memory_order_acquire)) {
    QueueIdentify(streamer, offset, d);
    return;
  }
  // 2500 bytes last about 0.23 s, some four polls, which leaves time to make the next frame.
  if (d <= kLowWaterBytes) {
    int32_t n = ModulateFrame(*streamer.modulator, streamer.grabber->tx_frame.Latest(),
                              streamer.app->test_pattern, streamer.tx_block.get());
    WriteRing(streamer, streamer.tx_block.get(), n, offset);
    int32_t next = offset + n;
    if (next >= kRingBytes) next -= kRingBytes;
    streamer.write_offset.store(next, std::memory_order_relaxed);
    d += n;
    streamer.written_total += n;
  }
  streamer.queued = d;
}

}  // namespace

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
  // All of this is set before the thread exists, so the writer sees it without a lock. `underruns`
  // is not reset here.
  streamer.modulator = &mod;
  streamer.grabber = &grabber;
  streamer.app = &app;
  streamer.last_position = 0;
  streamer.last_seen = 0;
  // Offset 0 and position 0 read as a full ring, so the first frame is queued only after some
  // 19550 bytes of the first lap have played.
  streamer.queued = kRingBytes;
  streamer.failed_reads = 0;
  streamer.output_stopped = false;
  streamer.write_offset = 0;
  streamer.identify = false;
  streamer.identified = false;
  streamer.identify_end_ns = 0;
  streamer.played_total = 0;
  streamer.written_total = kRingBytes;  // the ring's first lap of silence
  streamer.cw_end_total = -1;
  streamer.streaming = true;
  streamer.writer_exit = false;
  try {
    streamer.writer = std::thread([&streamer] { WriterThread(streamer); });
  } catch (const std::system_error&) {
    // With no thread to join, StopTransmitter would return at once, so the playing ring is stopped
    // and released here.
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

bool BeginIdentify(PlaybackStreamer& streamer, const std::string& text, int32_t wpm,
                   int32_t tone_hz, int32_t* ms) {
  // A second ID in the same run is refused: the writer may be reading `cw`, and `identify` is
  // cleared only by the next start.
  if (!streamer.writer.joinable() || streamer.identify) return false;
  streamer.cw.wpm = wpm;
  streamer.cw.tone_hz = tone_hz;
  streamer.cw.amplitude = streamer.modulator ? streamer.modulator->amplitude : 100.0;
  streamer.cw.Reset(text);
  // `identify` is still false here, so the frames go on and another text may be tried.
  if (streamer.cw.marks.empty()) return false;
  // Includes the silent lead, but not the audio already queued ahead of it.
  if (ms) *ms = static_cast<int32_t>(streamer.cw.total * 1000 / kSampleRate);
  streamer.identify.store(true, std::memory_order_release);
  return true;
}

int32_t IdentifyRemainingMs(const PlaybackStreamer& streamer) {
  if (streamer.identified.load(std::memory_order_acquire)) return 0;
  const int64_t end = streamer.identify_end_ns.load(std::memory_order_acquire);
  if (end == 0) return -1;
  // Reaches 0 when the estimated time has passed, even if the writer has not set `identified` yet.
  return static_cast<int32_t>(std::max<int64_t>(0, (end - SteadyNs()) / 1000000));
}

bool WaitForIdentify(const PlaybackStreamer& streamer, int32_t max_ms) {
  const int64_t give_up = SteadyNs() + int64_t{max_ms} * 1000000;
  for (;;) {
    const int32_t left = IdentifyRemainingMs(streamer);
    if (left == 0) return true;
    // Checked after the remaining time, so a Morse that is already out still counts as sent.
    if (streamer.output_stopped) return false;
    const int64_t now = SteadyNs();
    if (now >= give_up) return false;
    // Short steps, because the writer keeps correcting the end time and may see the output stop.
    const int64_t step = left > 0 ? std::min<int64_t>(left, 5) : 5;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(step, (give_up - now) / 1000000 + 1)));
  }
}

void WriteRing(PlaybackStreamer& streamer, const uint8_t* samples, int32_t n, int32_t offset) {
  platform::SoundRegions regions;
  if (!streamer.ring->Lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(n), regions))
    return;
  // The region may be split at the ring's end: 7920 samples at offset 20000 go as 2050 there and
  // 5870 at the start.
  std::memcpy(regions.first, samples, regions.first_size);
  if (regions.second_size != 0)
    std::memcpy(regions.second, samples + regions.first_size, regions.second_size);
  streamer.ring->Unlock(regions);
}

void StopTransmitter(PlaybackStreamer& streamer) {
  if (!streamer.writer.joinable()) return;  // not running: nothing to stop
  // The order matters: first no new wake-ups begin, then the sound stops, then the thread is told
  // to leave. The ring and the block are released only after the join, because a wake-up under way
  // may still use them.
  streamer.streaming = false;
  streamer.ring->Stop();
  streamer.writer_exit = true;
  streamer.sleep(kStopPauseMs);
  streamer.writer.join();
  ReleaseAll(streamer);
}

}  // namespace morvane
