/*
 * Builds recordings with libsndfile in a temporary folder and checks the bytes AudioFileReader
 * makes of them: unsigned 8-bit samples of one chosen channel at 11025 Hz. MakeFile turns sample
 * values into a file, a reader is built on its path or on its bytes in memory, and ReadAll drains
 * that reader into a vector to compare. Where the rate already fits, the bytes must match exactly;
 * where it is converted, length and values get a small tolerance. Inputs that cannot be used must
 * fail while the reader is being built, with a FileError whose text names the input and the
 * reason.
 */
#include "platform/files/audio_file_reader.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

#include "platform/files/file_error.h"
#include "support/temp_dir.h"

namespace morvane::platform {
namespace {

using testing::TempDir;

// Drains the reader from wherever it stands until Read returns 0, which is the sign of the end.
// Only the n bytes returned are appended, so a Read that gives less than a full chunk does no
// harm.
std::vector<uint8_t> ReadAll(AudioFileReader& reader) {
  std::vector<uint8_t> all;
  uint8_t chunk[1000];
  while (size_t n = reader.Read(chunk, sizeof chunk)) all.insert(all.end(), chunk, chunk + n);
  return all;
}

// Channels count from 0 here, while the reader's error texts count them from 1.
std::vector<uint8_t> ReadAll(const std::string& path, int channel) {
  AudioFileReader reader(path, channel);
  return ReadAll(reader);
}

// Interleaved frames as a file of the given kind.
template <typename T>
void MakeFile(const std::string& path, int format, int rate, int channels,
              const std::vector<T>& samples) {
  // The format, not the path's extension, decides what libsndfile writes, so a caller has to keep
  // the two in step.
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // An ASSERT in this helper returns from the helper only. The calling test runs on and fails
  // later, when it reads a missing or partial file.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // A frame holds one sample per channel: 6000 values in 2 channels are 3000 frames. The short and
  // float writers count frames, the raw writer counts bytes, hence the multiplication by channels
  // in that branch.
  sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
  // One-byte samples go in raw, so the file holds exactly the given bytes. Floats pass through
  // libsndfile's conversion, where 1.0 is full scale.
  if constexpr (sizeof(T) == 1)
    ASSERT_EQ(sf_write_raw(file, samples.data(), frames * channels), frames * channels);
  else if constexpr (std::is_same_v<T, short>)
    ASSERT_EQ(sf_writef_short(file, samples.data(), frames), frames);
  else
    ASSERT_EQ(sf_writef_float(file, samples.data(), frames), frames);
  sf_close(file);
}

// With the rate and sample format already those of the output, nothing may be altered, dropped or
// repeated. 3000 frames run through all 256 values and need more than one 1000-byte chunk.
TEST(AudioFileReader, EightBitUnsignedAt11025TakesEveryByteOfTheChosenChannel) {
  TempDir dir;
  std::vector<uint8_t> interleaved;
  for (int i = 0; i < 3000; ++i) {
    // The cast wraps modulo 256: at i = 300 channel 1 holds 44 and channel 2 holds 211. The two
    // differ in every frame, since i and 255 - i never have the same parity, so a mixed-up channel
    // shows at once.
    interleaved.push_back(static_cast<uint8_t>(i));        // channel 1
    interleaved.push_back(static_cast<uint8_t>(255 - i));  // channel 2
  }
  MakeFile(dir / "two.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 2, interleaved);
  std::vector<uint8_t> first = ReadAll(dir / "two.wav", 0);
  std::vector<uint8_t> second = ReadAll(dir / "two.wav", 1);
  ASSERT_EQ(first.size(), 3000u);
  ASSERT_EQ(second.size(), 3000u);
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(first[i], static_cast<uint8_t>(i)) << i;
    ASSERT_EQ(second[i], static_cast<uint8_t>(255 - i)) << i;
  }
}

// The negative values tell flooring from truncation: -1 / 256 floors to -1 and gives 127, where
// truncation would give 128. Likewise -257 gives 126, while 255 still gives 128. The extremes
// 32767 and -32768 land on 255 and 0.
TEST(AudioFileReader, SixteenBitSamplesKeepTheirTopByteRoundedDown) {
  TempDir dir;
  // s / 32768 * 128 = s / 256: floor, then 128 added.
  std::vector<short> samples = {0, 255, 256, -1, -256, -257, 32767, -32768, 12345, -12345};
  MakeFile(dir / "s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025, 1, samples);
  std::vector<uint8_t> bytes = ReadAll(dir / "s16.wav", 0);
  ASSERT_EQ(bytes.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(bytes[i], static_cast<int>(std::floor(samples[i] / 256.0)) + 128) << samples[i];
}

TEST(AudioFileReader, FloatSamplesBeyondFullScaleAreClamped) {
  TempDir dir;
  // 1.0 scales to 128 + 128 = 256, one more than a byte holds, so it must be clamped to 255 and
  // not wrap to 0. 0.999 reaches 255 without clamping, and -0.001 floors to 127.
  std::vector<float> samples = {1.5f, 1.0f, 0.999f, -1.0f, -2.0f, 0.0f, -0.001f};
  MakeFile(dir / "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 11025, 1, samples);
  EXPECT_EQ(ReadAll(dir / "float.wav", 0),
            (std::vector<uint8_t>{255, 255, 255, 0, 0, 128, 127}));
}

TEST(AudioFileReader, AnyRateIsConvertedTo11025) {
  TempDir dir;
  struct Case {
    int rate;
    int format;
    // Must stay below half of the file's rate, or the samples could not hold the tone; 1000 Hz
    // does so even at 4600 Hz.
    double tone;  // Hz
    // Whole seconds, which keep the expected count an exact integer: 2 s make 22050 output
    // samples.
    int seconds;
  };
  // The sound cards' rates, and some far beyond either end.
  for (Case c : {Case{44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 1},
                 Case{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 1},
                 Case{22050, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1000, 1},
                 Case{8000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1000, 1},
                 Case{4600, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 2},
                 Case{3000000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1000, 1}}) {
    SCOPED_TRACE(c.rate);
    // A tone at half scale.
    const int frames = c.rate * c.seconds;
    std::vector<float> tone(frames);
    for (int i = 0; i < frames; ++i) tone[i] = 0.5f * std::sin(2 * M_PI * c.tone * i / c.rate);
    std::string path = dir / ("tone" + std::to_string(c.rate) + ".wav");
    // The kind is masked out of the format, and a FLAC file gets a second extension so that its
    // name agrees with its contents.
    if ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) path += ".flac";
    MakeFile(path, c.format, c.rate, 1, tone);
    // This reader is only asked for its figures, before any Read; ReadAll below opens the file
    // afresh.
    AudioFileReader reader(path, 0);
    EXPECT_EQ(reader.sample_rate(), c.rate);
    const int expected = 11025 * c.seconds;
    EXPECT_EQ(reader.expected_samples(), expected);
    std::vector<uint8_t> bytes = ReadAll(path, 0);
    ASSERT_NEAR(static_cast<double>(bytes.size()), expected, 2.0);
    // Away from the ends the tone comes out as at 11025 Hz, within a step.
    const size_t edge = 200 + 40 * 11025 / c.rate;
    // Written as i + edge rather than size minus edge, because the sizes are unsigned and a short
    // result would wrap to a huge limit.
    for (size_t i = edge; i + edge < bytes.size(); ++i) {
      // Half scale is 0.5 * 128 = 64 steps around the middle value 128.
      double expected = std::floor(64.0 * std::sin(2 * M_PI * c.tone * i / 11025.0)) + 128;
      ASSERT_NEAR(bytes[i], expected, 2.0) << i;
    }
  }
}

TEST(AudioFileReader, ReadsOfAnySizeGiveTheSameBytesAndAReaderMayBeLeftEarly) {
  TempDir dir;
  // 20 s, more than the reader reads ahead.
  std::vector<short> noise(20 * 44100);
  uint32_t seed = 5;
  for (short& s : noise) {
    // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same noise in each run.
    // Noise makes a lost, doubled or swapped block visible, which a steady tone might hide.
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<short>(seed >> 16);
  }
  MakeFile(dir / "noise.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, noise);
  const std::vector<uint8_t> all = ReadAll(dir / "noise.wav", 0);
  ASSERT_NEAR(static_cast<double>(all.size()), 20 * 11025, 2.0);
  // From one byte at a time to a request of nearly half of the roughly 220500 bytes; how the reads
  // are cut must not show in the result.
  for (size_t size : {1, 7, 4096, 16384, 100000}) {
    SCOPED_TRACE(size);
    AudioFileReader reader(dir / "noise.wav", 0);
    std::vector<uint8_t> got, chunk(size);
    while (size_t n = reader.Read(chunk.data(), size))
      got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    EXPECT_EQ(got, all);
    // The end is lasting: a further Read returns 0 again.
    EXPECT_EQ(reader.Read(chunk.data(), size), 0u) << "past the end";
  }
  // With 0 the reader is destroyed without a single Read; with 1 and 20000 most of the recording
  // is still unread.
  for (size_t taken : {0, 1, 20000}) {
    AudioFileReader reader(dir / "noise.wav", 0);
    std::vector<uint8_t> chunk(taken);
    if (taken) {
      EXPECT_GT(reader.Read(chunk.data(), taken), 0u);
    }
  }  // each goes while its reading runs ahead or waits for room
}

TEST(AudioFileReader, HeaderlessBytesAreTakenAsTheyAre) {
  TempDir dir;
  std::vector<uint8_t> bytes;
  // 7 is odd, so i * 7 modulo 256 passes through all byte values. None of them may be changed or
  // taken for a header.
  for (int i = 0; i < 600; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  for (const char* name : {"in.raw", "in.u8", "IN.RAW"}) {
    testing::WriteBytes(dir / name, bytes);
    EXPECT_EQ(ReadAll(dir / name, 0), bytes) << name;
    // One byte is one sample, so the count equals the file's size.
    EXPECT_EQ(AudioFileReader(dir / name, 0).expected_samples(), 600);
  }
}

TEST(AudioFileReader, UnusableInputsNameTheFileAndTheReason) {
  TempDir dir;
  testing::WriteBytes(dir / "text.wav", std::vector<uint8_t>(100, 'x'));
  testing::WriteBytes(dir / "empty.wav", {});
  // One channel only, so asking for index 1 fails, and the message calls it channel 2.
  MakeFile(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1,
           std::vector<uint8_t>(10, 128));
  std::filesystem::create_directory(dir / "folder.wav");
  // Rates too low to hold the signal's tones, the lowest header values
  // included: each read sample would have become hundreds.
  for (int rate : {1, 40, 4599})
    MakeFile(dir / ("slow" + std::to_string(rate) + ".wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
             rate, 1, std::vector<short>(4000, 1000));
  struct Case {
    std::string path;
    int channel;
    std::string reason;
  };
  for (const Case& c : {Case{dir / "missing.wav", 0, "no such file"},
                        Case{dir / "text.wav", 0, "not an audio file"},
                        Case{dir / "empty.wav", 0, "not an audio file"},
                        Case{dir / "folder.wav", 0, "is a folder"},
                        Case{dir / "mono.wav", 1, "has 1 channel, no channel 2"},
                        Case{dir / "mono.raw", 0, "no such file"},
                        Case{dir / "slow1.wav", 0, "has a rate of 1 Hz; a recording of the signal needs at least 4600 Hz"},
                        Case{dir / "slow40.wav", 0, "has a rate of 40 Hz"},
                        Case{dir / "slow4599.wav", 0, "has a rate of 4599 Hz"}}) {
    SCOPED_TRACE(c.path);
    try {
      AudioFileReader reader(c.path, c.channel);
      // Reached only if the constructor did not throw. No Read is made, so an error that came
      // first from Read would not satisfy the test.
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.kind(), FileError::Kind::unusable);
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

// The file in memory takes libsndfile through its own seeks and reads: the
// kinds that seek (FLAC, Ogg), a file cut short and its errors.
TEST(AudioFileReader, AFileInMemoryReadsAsOnDisk) {
  TempDir dir;
  std::vector<short> stereo(2 * 5000);
  // The cast keeps the low 16 bits, so the ramp wraps many times over its 10000 values.
  for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<short>(i * 97 - 20000);
  std::vector<float> tone(8000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(0.3 * i);
  MakeFile(dir / "u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 2,
           std::vector<uint8_t>(stereo.begin(), stereo.end()));
  MakeFile(dir / "s16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 11025, 2, stereo);
  MakeFile(dir / "tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 11025, 1, tone);
  MakeFile(dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, tone);
  std::vector<uint8_t> cut = testing::ReadBytes(dir / "tone.wav");
  // Cuts away nearly half of the file. The header at its start still announces the full length, so
  // the data ends before the reader is told it will.
  cut.resize(cut.size() / 2 + 1);
  testing::WriteBytes(dir / "cut.wav", cut);
  for (const char* name : {"u8.wav", "s16.flac", "tone.ogg", "tone.wav", "cut.wav"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = testing::ReadBytes(dir / name);
    AudioFileReader reader(name, bytes.data(), bytes.size(), 0);
    // The disk reader is the yardstick here: both ways must give the same bytes, also for the
    // lossy Ogg file and the cut one.
    EXPECT_EQ(ReadAll(reader), ReadAll(dir / name, 0));
  }

  const std::vector<uint8_t> text(100, 'x');
  const std::vector<uint8_t> mono = testing::ReadBytes(dir / "tone.ogg");
  struct Case {
    // Points at the vectors above, which outlive the table, so the cases copy no bytes.
    const std::vector<uint8_t>* bytes;
    int channel;
    std::string reason;
  };
  for (const Case& c : {Case{&text, 0, "in memory: not an audio file"},
                        Case{&mono, 1, "in memory: has 1 channel, no channel 2"}}) {
    try {
      // The first argument is only a label for messages: the expected texts start with it.
      AudioFileReader reader("in memory", c.bytes->data(), c.bytes->size(), c.channel);
      ADD_FAILURE() << c.reason;
    } catch (const FileError& e) {
      EXPECT_EQ(e.kind(), FileError::Kind::unusable);
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace morvane::platform
