// The shared bytes behind the real rings and capture buffers, and the
// loopback card that moves one into the other in real time.
#include "platform/audio/looping_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/audio/loopback_sound_card.h"
#include "rx/capture_reader.h"
#include "tx/playback_streamer.h"
#include "support/morse_decoder.h"

namespace morvane::platform {
namespace {

// The values repeat every 251 bytes, which does not divide the 1000-byte buffers below, so a byte
// left over from one lap earlier shows as a wrong value (1000 % 251 is 247, not 0). With `from` a
// second run carries on the first: Ramp(2500, 900) starts where Ramp(900) ended.
std::vector<uint8_t> Ramp(size_t n, size_t from = 0) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((from + i) % 251);
  return bytes;
}

// The offset must lie inside the buffer, so 1000 is refused even for one byte, while the length
// may be the whole buffer from an offset inside it. 999+1000 gives the single byte at 999 and then
// 999 bytes from the start. A length of 0 is accepted and gives two empty regions.
TEST(LoopingBuffer, LocksARunAsOneOrTwoRegionsAndRefusesWhatDoesNotFit) {
  struct Case {
    uint32_t offset, length;
    bool ok;
    uint32_t first, second;
  } cases[] = {
      {0, 100, true, 100, 0},     {900, 100, true, 100, 0}, {950, 100, true, 50, 50},
      {999, 1000, true, 1, 999},  {0, 0, true, 0, 0},       {1000, 1, false, 0, 0},
      {0, 1001, false, 0, 0},
  };
  LoopingBuffer buffer(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    SoundRegions regions;
    ASSERT_EQ(buffer.Lock(c.offset, c.length, regions), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(regions.first_size, c.first);
    EXPECT_EQ(regions.second_size, c.second);
    // What a new buffer holds is silence.
    for (uint32_t i = 0; i < regions.first_size; ++i) EXPECT_EQ(regions.first[i], 128);
    for (uint32_t i = 0; i < regions.second_size; ++i) EXPECT_EQ(regions.second[i], 128);
  }
}

// The 300 bytes written at 850 split into 150 at 850..999 and 150 at 0..149. Playing starts at 0,
// so the second half of the run comes out first, then 700 bytes of silence, then the first half.
TEST(LoopingBuffer, CommittedRegionsPlayOutInOrderAcrossTheEnd) {
  LoopingBuffer ring(1000);
  const auto run = Ramp(300);
  SoundRegions regions;
  ASSERT_TRUE(ring.Lock(850, 300, regions));
  std::copy(run.begin(), run.begin() + regions.first_size, regions.first);
  std::copy(run.begin() + regions.first_size, run.end(), regions.second);
  ring.Commit(regions);

  std::vector<uint8_t> out(1000);
  ring.Take(out.data(), 700);
  EXPECT_EQ(ring.position(), 700u);
  // 700 + 300 reaches the end exactly, and the position must then read 0, not 1000.
  ring.Take(out.data() + 700, 300);
  EXPECT_EQ(ring.position(), 0u);
  EXPECT_TRUE(std::equal(run.begin() + 150, run.end(), out.begin()));  // 0..149
  EXPECT_EQ(out[150], 128);
  EXPECT_EQ(out[849], 128);
  EXPECT_TRUE(std::equal(run.begin(), run.begin() + 150, out.begin() + 850));
}

TEST(LoopingBuffer, RecordsWrapAndMoreThanALapKeepsTheNewest) {
  LoopingBuffer buffer(1000);
  const auto first = Ramp(900);
  buffer.Put(first.data(), first.size());
  EXPECT_EQ(buffer.position(), 900u);
  const auto lap = Ramp(2500, 900);
  buffer.Put(lap.data(), lap.size());
  EXPECT_EQ(buffer.position(), 400u);  // 3400 bytes in all
  EXPECT_EQ(buffer.moved(), 3400u);
  SoundRegions regions;
  // Once the buffer has been filled, its position is also where the oldest byte lies: byte 3400 -
  // 1000 = 2400 of the stream sits at 400. Locking a whole lap from there gives 600 bytes up to
  // the end and 400 from the start, in recorded order.
  ASSERT_TRUE(buffer.Lock(400, 1000, regions));
  std::vector<uint8_t> got(regions.first, regions.first + regions.first_size);
  got.insert(got.end(), regions.second, regions.second + regions.second_size);
  EXPECT_EQ(got, Ramp(1000, 2400));
}

// The sound system's thread records while the program's reads behind it.
TEST(LoopingBuffer, AReaderBehindARecordingThreadSeesEveryByteOnce) {
  constexpr uint32_t kSize = 33075;
  constexpr size_t kTotal = 400000;
  LoopingBuffer buffer(kSize);
  std::atomic<size_t> consumed{0};
  std::thread recorder([&] {
    size_t made = 0;
    while (made < kTotal) {
      // Chunks of 1 to 997 bytes make the wrap fall at changing places within a chunk. The wait
      // below holds the unread bytes to half a buffer, since a recorder one full lap ahead would
      // look to the reader like no new bytes at all.
      const size_t n = std::min<size_t>(1 + made % 997, kTotal - made);
      while (made + n - consumed.load() > kSize / 2) std::this_thread::yield();
      const auto chunk = Ramp(n, made);
      buffer.Put(chunk.data(), n);
      made += n;
    }
  });
  uint32_t read_offset = 0;
  size_t got = 0, wrong = 0;
  while (got < kTotal) {
    const uint32_t position = buffer.position();
    // Adding kSize before subtracting keeps the unsigned value from going below zero: position 100
    // and read_offset 33000 give 175. Equal positions give 0, an empty lock.
    const uint32_t count = (position + kSize - read_offset) % kSize;
    SoundRegions regions;
    ASSERT_TRUE(buffer.Lock(read_offset, count, regions));
    for (uint32_t i = 0; i < regions.first_size; ++i) wrong += regions.first[i] != (got++ % 251);
    for (uint32_t i = 0; i < regions.second_size; ++i) wrong += regions.second[i] != (got++ % 251);
    read_offset = position;
    // Published after both regions are compared, because it lets the recorder write over those
    // bytes.
    consumed = got;
  }
  recorder.join();
  EXPECT_EQ(wrong, 0u);
}

// The test pattern streamed through a card in real time, the card's input
// recording into a capture buffer of `bytes`.
struct PatternThroughTheCard {
  explicit PatternThroughTheCard(uint32_t bytes) : bytes(bytes) {}

  // Starts the capture, then the transmitter.
  void Start() {
    ASSERT_TRUE(capture->Start());
    app.test_pattern = true;
    ASSERT_EQ(StartTransmitter(*streamer, card.OutputOpener(), mod, *grabber, app), 1);
  }
  // What the input recorded since the last call, onto `recorded`.
  void Drain() {
    uint32_t position = 0;
    ASSERT_TRUE(capture->GetCurrentPosition(position));
    SoundRegions regions;
    const uint32_t count = (position + bytes - read_offset) % bytes;
    ASSERT_TRUE(capture->Lock(read_offset, count, regions));
    recorded.insert(recorded.end(), regions.first, regions.first + regions.first_size);
    recorded.insert(recorded.end(), regions.second, regions.second + regions.second_size);
    capture->Unlock(regions);
    read_offset = position;
  }
  void Stop() {
    StopTransmitter(*streamer);
    capture->Stop();
  }

  const uint32_t bytes;
  LoopbackSoundCard card;
  std::unique_ptr<SoundInput> input = card.InputOpener()();
  std::unique_ptr<CaptureBuffer> capture = input->CreateCaptureBuffer(bytes);
  std::unique_ptr<FrameGrabber> grabber = std::make_unique<FrameGrabber>();
  AppState app;
  FrameModulator mod;
  std::unique_ptr<PlaybackStreamer> streamer = std::make_unique<PlaybackStreamer>();
  std::vector<uint8_t> recorded;
  uint32_t read_offset = 0;
};

// The streamer through the card in real time: what the input records is the
// ring's silence for its first two seconds, then the frames back to back,
// byte for byte as the modulator made them.
TEST(LoopbackSoundCard, RecordsTheStreamedFramesWithoutAGap) {
  PatternThroughTheCard sent(CAPTURE_BUFFER_BYTES);
  ASSERT_NO_FATAL_FAILURE(sent.Start());
  const std::vector<uint8_t>& recorded = sent.recorded;
  while (recorded.size() < 22050 + 4 * 7920) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NO_FATAL_FAILURE(sent.Drain());
  }
  sent.Stop();
  EXPECT_EQ(sent.streamer->underruns, 0u);

  FrameModulator reference;
  TxFrame black{};
  std::vector<uint8_t> stream, block(kTxBlockBytes);
  for (int i = 0; i < 6; ++i) {
    int32_t n = ModulateFrame(reference, black, sent.app.test_pattern, block.data());
    stream.insert(stream.end(), block.begin(), block.begin() + n);
  }
  const size_t lead = std::find_if(stream.begin(), stream.end(), [](uint8_t b) { return b != 128; }) -
                      stream.begin();
  const size_t sound = std::find_if(recorded.begin(), recorded.end(),
                                    [](uint8_t b) { return b != 128; }) - recorded.begin();
  ASSERT_LT(sound, recorded.size());
  ASSERT_GE(sound, lead + 22050);  // the ring's first lap is silence
  const size_t start = sound - lead;
  const size_t n = std::min(recorded.size() - start, stream.size());
  ASSERT_GE(n, 3u * 7920);
  EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + n, recorded.begin() + start));
}

// A card that goes away while both sides run: the transmitter and the
// receiver each notice it on their own, and stop in order.
TEST(LoopbackSoundCard, AnUnpluggedCardIsAStoppedOutputAndAStoppedCapture) {
  LoopbackSoundCard card;
  CaptureReader reader;
  // The two starts report in opposite ways: StartReceiver gives 0 when it worked and 1 when it did
  // not, StartTransmitter gives 1 and 0.
  ASSERT_EQ(StartReceiver(reader, card.InputOpener()), 0);
  auto grabber = std::make_unique<FrameGrabber>();
  AppState app;
  FrameModulator mod;
  auto streamer = std::make_unique<PlaybackStreamer>();
  ASSERT_EQ(StartTransmitter(*streamer, card.OutputOpener(), mod, *grabber, app), 1);
  auto rx = std::make_unique<Receiver>();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  PollReceiver(reader, *rx);
  EXPECT_GT(rx->samples_seen(), 0);
  EXPECT_EQ(reader.captured_seen, static_cast<uint64_t>(rx->samples_seen()));

  card.Unplug();
  // Looks for up to 2 s, because the writer thread raises the flag in its own time.
  for (int i = 0; i < 200 && !streamer->output_stopped; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(streamer->output_stopped);
  PollReceiver(reader, *rx);
  // One poll after the unplug is not enough to call the capture stopped; the second one is.
  EXPECT_FALSE(reader.capture_stopped);
  PollReceiver(reader, *rx);
  EXPECT_TRUE(reader.capture_stopped);
  EXPECT_EQ(reader.overruns, 0u);

  StopReceiver(reader);
  StopTransmitter(*streamer);
  EXPECT_FALSE(streamer->ring);
  // Nothing starts on a card that is gone.
  EXPECT_EQ(StartReceiver(reader, card.InputOpener()), 1);
  EXPECT_EQ(StartTransmitter(*streamer, card.OutputOpener(), mod, *grabber, app), 0);
}


// The ID after the last frame through the card in real time: the frames,
// then the call sign in Morse, then silence, and its end played before the
// wait returns (where the radio is released), by less than 100 ms.
TEST(LoopbackSoundCard, TheIdPlaysAfterTheLastFrameBeforeTheRelease) {
  PatternThroughTheCard sent(11025 * 8);
  ASSERT_NO_FATAL_FAILURE(sent.Start());
  const std::vector<uint8_t>& recorded = sent.recorded;
  PlaybackStreamer& streamer = *sent.streamer;
  for (int i = 0; i < 30; ++i) {  // the ring's silence, then frames
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NO_FATAL_FAILURE(sent.Drain());
  }
  const size_t frames_until = recorded.size();
  int32_t ms = 0;
  ASSERT_TRUE(BeginIdentify(streamer, "R2ABC", 30, 1500, &ms));
  EXPECT_NEAR(ms, 66 * 40 + 3, 5) << "66 units of 40 ms and the last edge";
  ASSERT_TRUE(WaitForIdentify(streamer, ms + 3000));
  uint64_t at_release = 0;
  ASSERT_TRUE(sent.capture->GetCapturedBytes(at_release));
  ASSERT_NO_FATAL_FAILURE(sent.Drain());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_NO_FATAL_FAILURE(sent.Drain());
  sent.Stop();

  // The capture's first byte is byte 0 of `recorded`.
  const test::MorseReading r = test::ReadMorse(recorded, frames_until);
  EXPECT_EQ(r.text, "R2ABC");
  EXPECT_NEAR(r.unit, 441, 0.05 * 441);
  int64_t tone_out = r.last_mark_end;  // the last sample of the falling edge, and one
  while (tone_out < static_cast<int64_t>(recorded.size()) && recorded[tone_out] != 128) ++tone_out;
  const int64_t late = static_cast<int64_t>(at_release) - tone_out;
  EXPECT_GE(late, 0) << "released before the Morse ended";
  EXPECT_LE(late, 1102) << "released more than 100 ms after the Morse";
  // Nothing but silence after it: the ring does not replay a frame.
  for (size_t i = static_cast<size_t>(r.last_mark_end) + kCwEdgeSamples; i < recorded.size(); ++i)
    ASSERT_EQ(recorded[i], 128) << i;
  // The frame tone runs up to the ID's lead of silence.
  const int64_t lead_start = r.first_mark - 7 * 441 - 10;
  ASSERT_GT(lead_start, static_cast<int64_t>(frames_until));
  int64_t tone_end = lead_start;
  while (tone_end > 0 && recorded[tone_end - 1] == 128) --tone_end;
  EXPECT_GE(tone_end, lead_start - 30) << "the last frame runs up to the lead";
}

}  // namespace
}  // namespace morvane::platform
