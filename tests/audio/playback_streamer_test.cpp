// The playback streamer against a stand-in ring whose play position the
// test moves at each of the writer thread's pauses.
#include "tx/playback_streamer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "stand_in_sound.h"

namespace morvane {
namespace {

using testing::StandInState;

// The play position the writer sees at one wake-up, or a failing read.
struct Wake {
  uint32_t position;
  bool fails = false;
};

// The writer's pauses drive the script: at its k-th pause the ring moves to
// wake k. After the last wake the writer stays in its pause until the
// transmitter is stopped, so every run is the same.
class ScriptedClock {
 public:
  // The first wake is in place before the transmitter starts, so the writer meets it before its
  // first pause and that pause moves on to the second. With an empty script the state keeps its
  // own position and the first pause already ends the script.
  ScriptedClock(StandInState& state, std::vector<Wake> script)
      : state_(state), script_(std::move(script)) {
    if (!script_.empty()) Apply(script_[0]);
  }

  void Install(PlaybackStreamer& streamer) {
    // The streamer has one `sleep` for both the writer thread and StopTransmitter. It keeps a
    // pointer to this clock, so the clock must live until the streamer has stopped.
    streamer.sleep = [this](int32_t ms) { Sleep(ms); };
  }

  void WaitForEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return script_done_; });
  }

  // Read without the mutex, so call it after StopTransmitter has joined the writer.
  std::vector<int32_t> writer_pauses() const { return writer_pauses_; }

 private:
  void Apply(const Wake& wake) {
    state_.position = wake.position;
    state_.position_fails = wake.fails;
  }

  void Sleep(int32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The length of the pause tells who is calling: kStopPauseMs comes from StopTransmitter,
    // anything else from the writer. Nobody really sleeps here; the stop's pause just lets a
    // parked writer go on.
    if (ms == kStopPauseMs) {
      state_.log.Add("pause");
      stopping_ = true;
      cv_.notify_all();
      return;
    }
    writer_pauses_.push_back(ms);
    // Counts past the end of the script too, so a writer that pauses again after the stop falls
    // through to the wait below, which returns at once because stopping_ stays set.
    if (++wake_ < script_.size()) {
      Apply(script_[wake_]);
      return;
    }
    script_done_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return stopping_; });
  }

  StandInState& state_;
  std::vector<Wake> script_;
  size_t wake_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool script_done_ = false;
  bool stopping_ = false;
  std::vector<int32_t> writer_pauses_;
};

// A play position that moves 551 bytes (50 ms) per wake-up from 0.
std::vector<Wake> Steady(int wakes) {
  std::vector<Wake> script;
  // Wraps at the ring's 22050 bytes: wake 40 is at 22040 and wake 41 at 22591 - 22050 = 541. The
  // first frame falls due at wake 36, position 19836, the first one at or past 19550.
  for (int k = 0; k < wakes; ++k) script.push_back({static_cast<uint32_t>(551 * k % kRingBytes)});
  return script;
}

struct Transmitter {
  StandInState state;
  FrameModulator mod;
  std::unique_ptr<FrameGrabber> grabber = std::make_unique<FrameGrabber>();
  AppState app;
  PlaybackStreamer streamer;

  int32_t Start() { return StartTransmitter(streamer, testing::OutputOpener(state), mod, *grabber, app); }

  // Starts, plays the script through and stops.
  void Run(std::vector<Wake> script) {
    // The clock is a local that the streamer's `sleep` still points to after the return. Start it
    // again only after installing another clock.
    ScriptedClock clock(state, std::move(script));
    clock.Install(streamer);
    ASSERT_EQ(Start(), 1);
    clock.WaitForEnd();
    StopTransmitter(streamer);
    pauses = clock.writer_pauses();
  }

  // Where frames were really written: a refused lock leaves no entry.
  std::vector<uint32_t> Offsets() const {
    std::vector<uint32_t> offsets;
    for (const auto& lock : state.locks) offsets.push_back(lock.offset);
    return offsets;
  }

  std::vector<int32_t> pauses;
};

void ExpectReleased(const PlaybackStreamer& streamer) {
  EXPECT_FALSE(streamer.device);
  EXPECT_FALSE(streamer.ring);
  EXPECT_FALSE(streamer.tx_block);
  EXPECT_FALSE(streamer.streaming);
  EXPECT_FALSE(streamer.writer.joinable());
}

struct QueueCase {
  const char* name;
  std::vector<Wake> script;
  std::vector<uint32_t> offsets;  // where frames were written, in order
};

// The bytes queued are the write offset less the play position, modulo the ring. With nothing
// written yet the offset is 0, so position 19550 leaves 2500 and 19549 leaves 2501. After one
// frame the offset is 7920: position 7919 leaves one byte and the next frame follows, while 7920
// could mean empty or full and is taken as full.
TEST(PlaybackStreamer, QueuesAFrameOnlyAtOrBelowTheLowWaterMark) {
  const QueueCase cases[] = {
      {"2500 queued queues", {{19550}}, {0}},
      {"2501 queued does not", {{19549}}, {}},
      {"equal positions count as a full ring", {{0}}, {}},
      {"equal positions after a frame", {{19550}, {7920}}, {0}},
      {"one byte queued", {{19550}, {7919}}, {0, 7920}},
      {"no position ever read counts as 0", {{19550, true}}, {}},
      {"a failed read reuses the last one", {{19549}, {19550, true}, {19550, true}}, {}},
      {"a failed read after a frame", {{19550}, {0, true}, {0, true}}, {0}},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    Transmitter tx;
    tx.Run(c.script);
    EXPECT_EQ(tx.Offsets(), c.offsets);
    for (const auto& lock : tx.state.locks) EXPECT_EQ(lock.length, uint32_t(kFrameSamples));
  }
}

TEST(PlaybackStreamer, SteadyPlayKeepsFramesBackToBackAroundTheRing) {
  Transmitter tx;
  // 200 s of play: 245 frames bring write_offset back to 0, passing 14130,
  // where a frame ends exactly at the ring's end.
  tx.Run(Steady(4000));
  const auto offsets = tx.Offsets();
  // More than the 245 frames after which the offsets repeat (245 * 7920 = 88 * 22050), so each
  // possible offset has been used.
  ASSERT_GT(offsets.size(), 250u);
  const std::vector<uint32_t> first(offsets.begin(), offsets.begin() + 7);
  // 15840 + 7920 is 23760, which wraps to 1710. That third frame is split into 6210 bytes up to
  // the ring's end and 1710 from its start.
  EXPECT_EQ(first, (std::vector<uint32_t>{0, 7920, 15840, 1710, 9630, 17550, 3420}));
  EXPECT_EQ(tx.state.locks[2].first_size, 6210u);
  EXPECT_EQ(tx.state.locks[2].second_size, 1710u);
  bool passed_end_exactly = false;
  for (size_t i = 0; i + 1 < offsets.size(); ++i) {
    EXPECT_EQ(offsets[i + 1], (offsets[i] + kFrameSamples) % kRingBytes);
    if (offsets[i] == 14130) {
      passed_end_exactly = true;
      EXPECT_EQ(tx.state.locks[i].second_size, 0u);
    }
  }
  EXPECT_TRUE(passed_end_exactly);
  // A wake-up moves play by 551 bytes, so the first look at or below 2500 still finds at least
  // 1950 queued, and the ring does not run dry.
  EXPECT_EQ(tx.streamer.underruns, 0u);
  for (int32_t ms : tx.pauses) EXPECT_EQ(ms, kPollMs);

  // The ring holds the last 22050 bytes of the stream, one frame after
  // another, as the modulator made them.
  FrameModulator mod;
  TxFrame black{};
  std::vector<uint8_t> stream, block(kTxBlockBytes);
  for (size_t i = 0; i < offsets.size(); ++i) {
    int32_t n = ModulateFrame(mod, black, tx.app.test_pattern, block.data());
    stream.insert(stream.end(), block.begin(), block.begin() + n);
  }
  const auto& ring = tx.state.buffer->bytes;
  // `p` counts along the endless stream: modulo the ring it gives the place in the buffer, less
  // the first offset the place in the stream. Older bytes have been written over and cannot be
  // compared.
  const size_t start = offsets[0] + stream.size() - kRingBytes;
  size_t mismatches = 0;
  for (size_t p = start; p < offsets[0] + stream.size(); ++p)
    mismatches += ring[p % kRingBytes] != stream[p - offsets[0]];
  EXPECT_EQ(mismatches, 0u);
}

TEST(PlaybackStreamer, AFailedLockStillMovesTheWriteOffsetOn) {
  Transmitter tx;
  tx.state.failing_locks = {0};
  // They fall due at wake 36, for offset 0, and at wake 50, where position 5500 leaves 2420 of the
  // bytes before 7920. The third would wait for wake 65.
  tx.Run(Steady(60));  // two frames are due
  EXPECT_EQ(tx.state.lock_calls, 2);
  EXPECT_EQ(tx.Offsets(), std::vector<uint32_t>{7920});
  EXPECT_EQ(tx.streamer.write_offset, 15840);
  const auto& ring = tx.state.buffer->bytes;
  // The refused frame is dropped, not written late somewhere else, so its place keeps the silence
  // the ring was created with.
  EXPECT_TRUE(std::all_of(ring.begin(), ring.begin() + 7920, [](uint8_t b) { return b == 128; }));
}

TEST(PlaybackStreamer, APlayPositionThatStopsMovingQueuesAtMostOneMoreFrame) {
  // The second frame falls due at wake 50 and the third at wake 65, so these lengths stop the play
  // just before, at and just after both. A new frame adds 7920 bytes, which lifts the queue far
  // above 2500, and a frozen position cannot bring it down again.
  for (int stop_at : {40, 49, 50, 51, 64, 65, 66, 70}) {
    SCOPED_TRACE(stop_at);
    Transmitter moving, frozen;
    moving.Run(Steady(stop_at));
    auto script = Steady(stop_at);
    for (int k = 0; k < 100; ++k) script.push_back(script.back());
    frozen.Run(script);
    EXPECT_LE(frozen.state.locks.size(), moving.state.locks.size() + 1);
  }
}

TEST(PlaybackStreamer, AnUnderrunIsCountedAndStreamingResumesAtTheSameOffset) {
  Transmitter tx;
  auto script = Steady(40);  // first frame at offset 0, queued at 19836
  // Held up for 1 s: the play position runs past the queued frame's end.
  const uint32_t late = (script.back().position + 11025) % kRingBytes;
  // Play has to come round to 5420 before the next frame is due, which takes 31 of these wakes.
  for (int k = 0; k < 60; ++k) script.push_back({(late + 551 * k) % kRingBytes});
  tx.Run(script);
  EXPECT_EQ(tx.streamer.underruns, 1u);
  const auto offsets = tx.Offsets();
  ASSERT_GE(offsets.size(), 2u);
  EXPECT_EQ(offsets[1], 7920u);
}

TEST(PlaybackStreamer, StopRightAfterStartBuildsNoFrameAndReleasesEverything) {
  Transmitter tx;
  bool joined_before_release = false, block_kept_until_release = false;
  // Runs while the ring is being destroyed. The writer uses both the ring and the block, so it
  // must be joined by then. Both flags start false, so a release that never happens fails the test
  // as well.
  tx.state.on_release = [&] {
    joined_before_release = !tx.streamer.writer.joinable();
    block_kept_until_release = tx.streamer.tx_block != nullptr;
  };
  tx.Run({});
  EXPECT_EQ(tx.state.created_size, uint32_t(kRingBytes));
  EXPECT_TRUE(tx.state.locks.empty());
  EXPECT_EQ(tx.state.log.Calls(), (std::vector<std::string>{"open", "create", "play", "stop", "pause",
                                                             "release buffer", "release device"}));
  EXPECT_TRUE(joined_before_release);
  EXPECT_TRUE(block_kept_until_release);
  ExpectReleased(tx.streamer);
}

TEST(PlaybackStreamer, StopClearsStreamingThenStopsTheRingThenEndsTheWriter) {
  Transmitter tx;
  // Each flag starts at the opposite of what is expected, so a callback that never runs cannot
  // pass.
  bool streaming_at_stop = true, exit_at_stop = true, exit_at_pause = false;
  tx.state.on_stop = [&] {
    streaming_at_stop = tx.streamer.streaming;
    exit_at_stop = tx.streamer.writer_exit;
  };
  ScriptedClock clock(tx.state, Steady(45));
  clock.Install(tx.streamer);
  // Copied before `sleep` is replaced, so the wrapper calls the clock and not itself.
  auto scripted = tx.streamer.sleep;
  tx.streamer.sleep = [&](int32_t ms) {
    // The exit flag has to be up before this pause, because the pause is what wakes the parked
    // writer, which must then end instead of looking at the ring again.
    if (ms == kStopPauseMs) exit_at_pause = tx.streamer.writer_exit;
    scripted(ms);
  };
  ASSERT_EQ(tx.Start(), 1);
  clock.WaitForEnd();
  StopTransmitter(tx.streamer);
  EXPECT_FALSE(tx.state.locks.empty());
  EXPECT_FALSE(streaming_at_stop);
  EXPECT_FALSE(exit_at_stop);
  EXPECT_TRUE(exit_at_pause);
  ExpectReleased(tx.streamer);
}

struct FailedStartCase {
  const char* name;
  bool StandInState::*fails;
  std::vector<std::string> calls;
};

TEST(PlaybackStreamer, AFailedStartLeavesNothingBehind) {
  const FailedStartCase cases[] = {
      {"no device", &StandInState::open_fails, {"open"}},
      {"no ring", &StandInState::create_fails, {"open", "create", "release device"}},
      {"ring does not play",
       &StandInState::start_fails,
       {"open", "create", "play", "release buffer", "release device"}},
  };
  for (const FailedStartCase& c : cases) {
    SCOPED_TRACE(c.name);
    Transmitter tx;
    tx.state.*c.fails = true;
    EXPECT_EQ(tx.Start(), 0);
    // Checked before the second start, since the log keeps growing over both. A ring that does not
    // play is released without a stop or a pause.
    EXPECT_EQ(tx.state.log.Calls(), c.calls);
    ExpectReleased(tx.streamer);
    // The same streamer starts afresh once the device works.
    tx.state.*c.fails = false;
    ScriptedClock clock(tx.state, {{19550}});
    clock.Install(tx.streamer);
    ASSERT_EQ(tx.Start(), 1);
    clock.WaitForEnd();
    StopTransmitter(tx.streamer);
    // Offset 0 again: the new start writes from the beginning of the ring.
    EXPECT_EQ(tx.Offsets(), std::vector<uint32_t>{0});
    ExpectReleased(tx.streamer);
  }
}

// A window's second click or a failed start reach StopTransmitter with
// nothing running.
TEST(PlaybackStreamer, StopDoesNothingWhileTheTransmitterIsNotRunning) {
  struct Case {
    const char* name;
    std::function<void(Transmitter&)> before;
  } cases[] = {
      {"never started", [](Transmitter&) {}},
      {"after a failed start",
       [](Transmitter& tx) {
         tx.state.start_fails = true;
         ASSERT_EQ(tx.Start(), 0);
       }},
      {"after a stop", [](Transmitter& tx) { tx.Run({{19550}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transmitter tx;
    c.before(tx);
    // After a finished run the streamer's `sleep` points to a clock that is gone, so a stop that
    // paused here would do more than add a line to the log.
    const auto calls = tx.state.log.Calls();
    StopTransmitter(tx.streamer);
    StopTransmitter(tx.streamer);
    EXPECT_EQ(tx.state.log.Calls(), calls);  // no stop, no pause
    ExpectReleased(tx.streamer);
  }
}

TEST(PlaybackStreamer, DestroyingARunningStreamerStopsItFirst) {
  StandInState state;
  // 45 wakes reach past wake 36, so a frame has been written when the streamer is destroyed.
  ScriptedClock clock(state, Steady(45));
  FrameModulator mod;
  auto grabber = std::make_unique<FrameGrabber>();
  AppState app;
  auto streamer = std::make_unique<PlaybackStreamer>();
  clock.Install(*streamer);
  ASSERT_EQ(StartTransmitter(*streamer, testing::OutputOpener(state), mod, *grabber, app), 1);
  clock.WaitForEnd();
  // The destructor must go through the same steps in the same order as StopTransmitter.
  streamer.reset();
  EXPECT_FALSE(state.locks.empty());
  EXPECT_EQ(state.log.Calls(), (std::vector<std::string>{"open", "create", "play", "stop", "pause",
                                                          "release buffer", "release device"}));
}

// A position that cannot be read for 200 ms is an output that stopped (the
// sound server gone, the device unplugged): the user must drop the PTT.
TEST(PlaybackStreamer, APositionThatCannotBeReadFourWakeUpsInARowIsAStoppedOutput) {
  struct Case {
    const char* name;
    int failing_before_a_good_read;  // 0: no good read follows
    int failing;
    bool stopped;
  } cases[] = {
      {"three failed reads", 0, 3, false},
      {"four failed reads", 0, 4, true},
      {"three, a good read, three", 3, 3, false},
      {"three, a good read, four", 3, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transmitter tx;
    // Position 100 leaves 21950 bytes queued, so no frame is due and the failed reads are all that
    // happens.
    std::vector<Wake> script = {{100}};
    for (int k = 0; k < c.failing_before_a_good_read; ++k) script.push_back({0, true});
    // One good read sets the count back: three failures, a good read and three more are six in all
    // but never four in a row.
    if (c.failing_before_a_good_read) script.push_back({200});
    for (int k = 0; k < c.failing; ++k) script.push_back({0, true});
    ScriptedClock clock(tx.state, script);
    clock.Install(tx.streamer);
    ASSERT_EQ(tx.Start(), 1);
    clock.WaitForEnd();
    EXPECT_EQ(tx.streamer.output_stopped, c.stopped);
    StopTransmitter(tx.streamer);
    // The stop keeps the flag, so the reason can still be read afterwards; the next start clears
    // it.
    EXPECT_EQ(tx.streamer.output_stopped, c.stopped);  // still there after the stop
    // The next start begins afresh.
    ScriptedClock again(tx.state, {{100}});
    again.Install(tx.streamer);
    tx.state.position_fails = false;
    ASSERT_EQ(tx.Start(), 1);
    again.WaitForEnd();
    EXPECT_FALSE(tx.streamer.output_stopped);
    StopTransmitter(tx.streamer);
  }
}

}  // namespace
}  // namespace morvane
