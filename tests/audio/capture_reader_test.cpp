// The capture reader against a stand-in capture buffer whose read position
// and contents the test sets.
#include "rx/capture_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/receiver_state.h"
#include "stand_in_sound.h"

namespace morvane {
namespace {

using testing::StandInState;

// A capture reader over a stand-in buffer, and what it feeds.
struct Capture {
  StandInState state;
  CaptureReader reader;
  // The receiver polled (the exact one, its chain at hand) and one fed
  // the samples straight.
  std::unique_ptr<Receiver> receiver = std::make_unique<Receiver>();
  ReceiverChain* rx = receiver->exact();
  std::unique_ptr<ReceiverChain> expected = std::make_unique<ReceiverChain>();

  int32_t Start() { return StartReceiver(reader, testing::InputOpener(state)); }
  void Poll() { PollReceiver(reader, *receiver); }
  // A poll with the buffer's read position at `position`.
  void PollAt(uint32_t position) {
    state.position = position;
    Poll();
  }
  // Started, its buffer holding the ramp of Fill().
  int32_t StartFilled() {
    const int32_t result = Start();
    if (result == 0) Fill();
    return result;
  }
  // What the demodulator should have been given, in order.
  void Expect(const std::vector<int32_t>& samples) {
    for (int32_t s : samples) DemodulateSample(*expected, s);
  }
  // Captured bytes: a ramp that differs from byte to byte.
  void Fill() {
    auto& bytes = state.buffer->bytes;
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  }
  std::vector<int32_t> Samples(uint32_t from, uint32_t to) const {
    std::vector<int32_t> samples;
    for (uint32_t i = from; i < to; ++i) samples.push_back(int32_t(state.buffer->bytes[i]) - 128);
    return samples;
  }
};

TEST(CaptureReader, StartOpensALoopingBufferOfThreeSeconds) {
  Capture r;
  EXPECT_EQ(r.Start(), 0);
  EXPECT_EQ(r.state.created_size, 33075u);
  EXPECT_EQ(r.state.log.Calls(), (std::vector<std::string>{"open", "create", "start"}));
  StopReceiver(r.reader);
  EXPECT_EQ(r.state.log.Calls(), (std::vector<std::string>{"open", "create", "start", "stop",
                                                            "release buffer", "release device"}));
  EXPECT_FALSE(r.reader.capture_buffer);
  EXPECT_FALSE(r.reader.capture_device);
}

TEST(CaptureReader, PollsHandOnEveryNewByteInOrderAcrossTheWrap) {
  Capture r;
  ASSERT_EQ(r.StartFilled(), 0);

  // First poll: from 0 up to the read position.
  r.PollAt(5500);
  r.Expect(r.Samples(0, 5500));
  EXPECT_EQ(r.reader.read_offset, 5500u);
  testing::ExpectSameReceiverState(*r.rx, *r.expected);

  // Unmoved: nothing.
  r.Poll();
  testing::ExpectSameReceiverState(*r.rx, *r.expected);
  EXPECT_EQ(r.reader.read_offset, 5500u);

  // Past the end: 3075 bytes at the end, then 2000 from the start.
  r.reader.read_offset = 30000;
  r.PollAt(2000);
  ASSERT_EQ(r.state.locks.size(), 3u);
  EXPECT_EQ(r.state.locks[2].offset, 30000u);
  EXPECT_EQ(r.state.locks[2].length, 5075u);
  EXPECT_EQ(r.state.locks[2].first_size, 3075u);
  EXPECT_EQ(r.state.locks[2].second_size, 2000u);
  r.Expect(r.Samples(30000, 33075));
  r.Expect(r.Samples(0, 2000));
  EXPECT_EQ(r.reader.read_offset, 2000u);
  testing::ExpectSameReceiverState(*r.rx, *r.expected);
}

TEST(CaptureReader, BytesReachTheDemodulatorLess128) {
  Capture r;
  ASSERT_EQ(r.Start(), 0);
  auto& bytes = r.state.buffer->bytes;
  bytes[0] = 0;
  bytes[1] = 128;
  bytes[2] = 255;
  bytes[3] = 1;
  bytes[4] = 127;
  r.PollAt(5);
  r.Expect({-128, 0, 127, -127, -1});
  testing::ExpectSameReceiverState(*r.rx, *r.expected);
}

TEST(CaptureReader, AFailedReadOrLockConsumesNothingAndTheNextPollCatchesUp) {
  for (bool lock_fails : {false, true}) {
    SCOPED_TRACE(lock_fails ? "lock fails" : "position fails");
    Capture r;
    ASSERT_EQ(r.StartFilled(), 0);
    r.PollAt(1000);
    r.state.position = 3000;
    if (lock_fails)
      r.state.failing_locks = {1};
    else
      r.state.position_fails = true;
    r.Poll();
    EXPECT_EQ(r.reader.read_offset, 1000u);
    r.state.position_fails = false;
    r.PollAt(6000);
    EXPECT_EQ(r.reader.read_offset, 6000u);
    r.Expect(r.Samples(0, 6000));
    testing::ExpectSameReceiverState(*r.rx, *r.expected);
  }
}

TEST(CaptureReader, ARestartReadsFromZeroAndKeepsTheDemodulatorState) {
  Capture r;
  ASSERT_EQ(r.StartFilled(), 0);
  r.PollAt(4000);
  StopReceiver(r.reader);

  ASSERT_EQ(r.Start(), 0);
  EXPECT_EQ(r.reader.read_offset, 0u);
  r.Fill();
  r.PollAt(700);
  r.Expect(r.Samples(0, 4000));
  r.Expect(r.Samples(0, 700));
  testing::ExpectSameReceiverState(*r.rx, *r.expected);
  EXPECT_EQ(r.state.log.Calls(),
            (std::vector<std::string>{"open", "create", "start", "stop", "release buffer",
                                      "release device", "open", "create", "start"}));
}

// A frame end reports the sample it falls in; across polls, the wrap and a
// restart it must be the number of the sample in the stream, as when the
// bytes go in one by one.
TEST(CaptureReader, FrameEndsAreCountedOnTheSampleTheyHappenIn) {
  Capture r;
  std::vector<int64_t> seen;
  r.rx->hooks.frame_ended = [&](FrameEndCause, int64_t sample) { seen.push_back(sample); };
  ASSERT_EQ(r.StartFilled(), 0);
  std::vector<int32_t> stream;
  auto poll_to = [&](uint32_t position) {
    const uint32_t from = r.reader.read_offset;
    for (int32_t s : position >= from ? r.Samples(from, position)
                                      : r.Samples(from, CAPTURE_BUFFER_BYTES))
      stream.push_back(s);
    if (position < from)
      for (int32_t s : r.Samples(0, position)) stream.push_back(s);
    r.PollAt(position);
  };
  poll_to(5500);
  poll_to(20000);
  poll_to(2000);  // across the wrap
  StopReceiver(r.reader);
  ASSERT_EQ(r.Start(), 0);
  poll_to(9000);
  EXPECT_EQ(r.rx->samples_seen, static_cast<int64_t>(stream.size()));

  std::vector<int64_t> expected;
  int64_t index = 0;
  r.expected->hooks.frame_ended = [&](FrameEndCause, int64_t) { expected.push_back(index); };
  for (int32_t s : stream) {
    DemodulateSample(*r.expected, s);
    ++index;
  }
  EXPECT_GT(expected.size(), 3u);
  EXPECT_EQ(seen, expected);
}

struct FailedStartCase {
  const char* name;
  bool StandInState::*fails;
  std::vector<std::string> calls;
};

TEST(CaptureReader, AFailedStartReturns1AndReleasesWhatItOpened) {
  const FailedStartCase cases[] = {
      {"no device", &StandInState::open_fails, {"open"}},
      {"no buffer", &StandInState::create_fails, {"open", "create", "release device"}},
      {"does not start",
       &StandInState::start_fails,
       {"open", "create", "start", "release buffer", "release device"}},
  };
  for (const FailedStartCase& c : cases) {
    SCOPED_TRACE(c.name);
    Capture r;
    r.reader.read_offset = 1234;
    r.state.*c.fails = true;
    EXPECT_EQ(r.Start(), 1);
    EXPECT_EQ(r.reader.read_offset, 0u);
    EXPECT_EQ(r.state.log.Calls(), c.calls);
    EXPECT_FALSE(r.reader.capture_buffer);
    EXPECT_FALSE(r.reader.capture_device);
  }
}

// A window's timer, a failed restart or a second click reach these with
// nothing running.
TEST(CaptureReader, PollAndStopDoNothingWhileCaptureIsNotRunning) {
  struct Case {
    const char* name;
    std::function<void(Capture&)> before;
  } cases[] = {
      {"never started", [](Capture&) {}},
      {"after a failed start",
       [](Capture& r) {
         r.state.start_fails = true;
         ASSERT_EQ(r.Start(), 1);
       }},
      {"after a stop",
       [](Capture& r) {
         ASSERT_EQ(r.Start(), 0);
         StopReceiver(r.reader);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Capture r;
    c.before(r);
    const auto calls = r.state.log.Calls();
    r.Poll();
    StopReceiver(r.reader);
    r.Poll();
    EXPECT_EQ(r.state.log.Calls(), calls);
    EXPECT_EQ(r.rx->samples_seen, 0);
    EXPECT_FALSE(r.reader.capture_stopped);
  }
}

TEST(CaptureReader, APositionThatCannotBeReadTwicePollsInARowIsAStoppedCapture) {
  Capture r;
  ASSERT_EQ(r.StartFilled(), 0);
  r.PollAt(1000);
  // One failed poll among good ones is not a stop.
  r.state.position_fails = true;
  r.Poll();
  r.state.position_fails = false;
  r.Poll();
  r.state.position_fails = true;
  r.Poll();
  EXPECT_FALSE(r.reader.capture_stopped);
  r.Poll();
  EXPECT_TRUE(r.reader.capture_stopped);
  // It stays stopped, and the next start begins afresh.
  r.state.position_fails = false;
  r.Poll();
  EXPECT_TRUE(r.reader.capture_stopped);
  StopReceiver(r.reader);
  EXPECT_TRUE(r.reader.capture_stopped);
  ASSERT_EQ(r.Start(), 0);
  EXPECT_FALSE(r.reader.capture_stopped);
  EXPECT_EQ(r.reader.failed_polls, 0);
}

// The capture count against what the polls handed on: a poll that comes
// after more than three seconds has lost whole laps.
TEST(CaptureReader, APollLaterThanTheBufferCountsAnOverrun) {
  constexpr int64_t kLap = CAPTURE_BUFFER_BYTES;
  struct Poll {
    uint32_t position;
    int64_t captured;  // below 0: the count cannot be read
    uint32_t overruns;  // after the poll
  };
  struct Case {
    const char* name;
    std::vector<Poll> polls;
  } cases[] = {
      {"polls in time", {{5500, 5500, 0}, {11000, 11000, 0}, {1000, kLap + 1000, 0}}},
      {"a count read a little after the position", {{5500, 5600, 0}, {11000, 11900, 0}}},
      {"one lap late, to the byte: nothing new to hand on", {{5500, 5500, 0}, {5500, 5500 + kLap, 1}}},
      {"a lap and a bit late", {{5500, 5500, 0}, {6500, 6500 + kLap, 1}, {7000, 7000 + kLap, 1}}},
      {"two laps late is one late poll", {{5500, 5500, 0}, {6500, 6500 + 2 * kLap, 1}}},
      {"late at the first poll", {{200, 200 + kLap, 1}}},
      {"two late polls", {{100, 100 + kLap, 1}, {200, 200 + 2 * kLap, 2}}},
      {"a count that cannot be read", {{5500, -1, 0}, {11000, -1, 0}, {12000, 12000, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Capture r;
    ASSERT_EQ(r.StartFilled(), 0);
    uint32_t from = 0;
    for (const Poll& p : c.polls) {
      r.state.position = p.position;
      r.state.captured = p.captured;
      r.Poll();
      EXPECT_EQ(r.reader.overruns, p.overruns) << "at " << p.position;
      // The newest bytes are handed on all the same.
      if (p.position >= from) {
        r.Expect(r.Samples(from, p.position));
      } else {
        r.Expect(r.Samples(from, CAPTURE_BUFFER_BYTES));
        r.Expect(r.Samples(0, p.position));
      }
      from = p.position;
    }
    testing::ExpectSameReceiverState(*r.rx, *r.expected);
  }
  // A restart counts afresh.
  Capture r;
  ASSERT_EQ(r.Start(), 0);
  r.state.position = 100;
  r.state.captured = 100 + kLap;
  r.Poll();
  ASSERT_EQ(r.reader.overruns, 1u);
  StopReceiver(r.reader);
  EXPECT_EQ(r.reader.overruns, 1u);  // still there for the closing line
  ASSERT_EQ(r.Start(), 0);
  EXPECT_EQ(r.reader.overruns, 0u);
  r.state.captured = 100;
  r.Poll();
  EXPECT_EQ(r.reader.overruns, 0u);
}

}  // namespace
}  // namespace morvane
