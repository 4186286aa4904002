#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "common/app_state.h"
#include "platform/sound_output.h"
#include "tx/cw_id.h"
#include "tx/frame_modulator.h"
#include "video/frame_grabber.h"

namespace morvane {

inline constexpr int32_t kRingBytes = 22050;      // 2.0 s
inline constexpr int32_t kLowWaterBytes = 2500;   // queue a frame at or below this
inline constexpr int32_t kPollMs = 50;
inline constexpr int32_t kIdleMs = 500;
inline constexpr int32_t kStopPauseMs = 1000;
// Wake-ups in a row whose position read failed (200 ms) before the output
// counts as stopped.
inline constexpr int32_t kOutputStoppedAfterFailedReads = 4;

// The transmitter's state from StartTransmitter to StopTransmitter.
// Destroying it while it runs stops it first.
struct PlaybackStreamer {
  PlaybackStreamer() = default;
  ~PlaybackStreamer();

  std::unique_ptr<platform::SoundOutput> device;
  std::unique_ptr<platform::PlaybackRing> ring;
  std::unique_ptr<uint8_t[]> tx_block;  // kTxBlockBytes while running
  std::atomic<int32_t> write_offset{0};
  std::atomic<bool> streaming{false};
  std::atomic<bool> writer_exit{false};
  std::thread writer;

  // Where the writer thread takes each frame from.
  FrameModulator* modulator = nullptr;
  FrameGrabber* grabber = nullptr;
  const AppState* app = nullptr;

  // Writer thread only: the position read last, reused when a read fails;
  // the position of the last wake-up and the audio then queued ahead of it.
  uint32_t last_position = 0;
  uint32_t last_seen = 0;
  int32_t queued = kRingBytes;
  int32_t failed_reads = 0;  // in a row
  // Set by the writer once the play position cannot be read for
  // kOutputStoppedAfterFailedReads wake-ups in a row: the output has
  // stopped on its own (the sound server gone, the device unplugged) and a
  // keyed radio would send a dead carrier. Read by anyone; cleared by the
  // next start.
  std::atomic<bool> output_stopped{false};
  // Times the play position overtook write_offset (the ring then replays
  // old audio); read by anyone.
  std::atomic<uint32_t> underruns{0};

  // The ID after the last frame (see BeginIdentify). `identify` is set by
  // the caller once `cw` is ready; from then on the writer queues the Morse
  // instead of frames, then silence.
  CwKeyer cw;
  std::atomic<bool> identify{false};
  // Set by the writer once the play position passed the Morse's end.
  std::atomic<bool> identified{false};
  // When the Morse's end plays, on the steady clock (ns), once it is all
  // queued; 0 before.
  std::atomic<int64_t> identify_end_ns{0};
  // Writer thread only: bytes played and written since the start, and where
  // the Morse ends among them (-1 while it is not all queued).
  int64_t played_total = 0;
  int64_t written_total = 0;
  int64_t cw_end_total = -1;

  // Every pause goes through here; a test puts its own clock in.
  std::function<void(int32_t ms)> sleep = [](int32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
};

// Opens the output, starts the ring playing and the writer thread.
// 1 when the transmitter runs; 0 with nothing left behind.
int32_t StartTransmitter(PlaybackStreamer& streamer, const platform::SoundOutputOpener& open_output,
                         FrameModulator& mod, FrameGrabber& grabber, const AppState& app);

// Stops the ring, waits for the writer thread and releases everything;
// does nothing while the transmitter is not running.
void StopTransmitter(PlaybackStreamer& streamer);

// Sends `text` in Morse after the frame being queued now; the radio stays
// keyed, the frames stop. false when the transmitter is not running or the
// text has no Morse. Milliseconds of Morse into *ms when given.
bool BeginIdentify(PlaybackStreamer& streamer, const std::string& text, int32_t wpm,
                   int32_t tone_hz, int32_t* ms = nullptr);

// Milliseconds until the Morse's end plays: 0 once it has, -1 while it is
// not all queued yet (or no ID was begun).
int32_t IdentifyRemainingMs(const PlaybackStreamer& streamer);

// Waits (real time) until the Morse's end has played, the output stopped
// or max_ms passed; true when the Morse is out.
bool WaitForIdentify(const PlaybackStreamer& streamer, int32_t max_ms);

// The writer thread's body; returns 0.
int32_t WriterThread(PlaybackStreamer& streamer);

// Copies n samples into the ring at `offset`, wrapping at its end.
void WriteRing(PlaybackStreamer& streamer, const uint8_t* samples, int32_t n, int32_t offset);

}  // namespace morvane
