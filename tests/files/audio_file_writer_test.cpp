/*
 * Writes unsigned 8-bit samples through AudioFileWriter and checks the files both with libsndfile
 * directly, for format and stored values, and with AudioFileReader, for the round trip. The path's
 * extension picks the kind of file, and an unknown one is refused in the constructor. Samples are
 * handed over in one or more Write calls, and Commit must come last: until then the target path
 * keeps its old content, and a writer destroyed without Commit leaves the folder as it was.
 */
#include "platform/files/audio_file_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

#include "platform/files/audio_file_reader.h"
#include "platform/files/file_error.h"
#include "support/temp_dir.h"

namespace morvane::platform {
namespace {

using testing::TempDir;

// 512 bytes holding each value from 0 to 255 twice, so a mapping that loses or merges any value is
// caught.
std::vector<uint8_t> AllBytes() {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 2 * 256; ++i) bytes.push_back(static_cast<uint8_t>(i));
  return bytes;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  AudioFileReader reader(path, 0);
  std::vector<uint8_t> all;
  uint8_t chunk[1000];
  while (size_t n = reader.Read(chunk, sizeof chunk)) all.insert(all.end(), chunk, chunk + n);
  return all;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  AudioFileWriter writer(path);
  // Two calls, to check that Write appends. For an odd length the second part takes the extra
  // byte: 5 bytes go as 2 and 3.
  writer.Write(bytes.data(), bytes.size() / 2);
  writer.Write(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
  writer.Commit();
}

TEST(AudioFileWriter, WavIsEightBitUnsignedMono11025ByteForByte) {
  TempDir dir;
  WriteFile(dir / "out.wav", AllBytes());
  SF_INFO info{};
  SNDFILE* file = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  EXPECT_EQ(info.samplerate, 11025);
  EXPECT_EQ(info.channels, 1);
  // One byte per frame holds only for 8-bit mono, which the checks above establish.
  std::vector<uint8_t> back(info.frames);
  // A raw read hands over the stored bytes unconverted, so this compares the file's own data.
  EXPECT_EQ(sf_read_raw(file, back.data(), info.frames), info.frames);
  sf_close(file);
  EXPECT_EQ(back, AllBytes());
}

// Works for 16-bit storage too, because the reader undoes the widening exactly: 129 is stored as
// 256 in FLAC, and 256 / 256 + 128 is 129 again.
TEST(AudioFileWriter, LosslessKindsReadBackUnchanged) {
  TempDir dir;
  for (const char* name : {"out.wav", "out.raw", "out.u8", "out.flac", "out.aiff", "out.au",
                           "out.caf", "out.w64", "OUT.FLAC"}) {
    SCOPED_TRACE(name);
    WriteFile(dir / name, AllBytes());
    EXPECT_EQ(ReadAll(dir / name), AllBytes());
  }
}

TEST(AudioFileWriter, SixteenBitKindsHoldTheByteTimes256) {
  TempDir dir;
  WriteFile(dir / "out.flac", {0, 127, 128, 129, 255});
  SF_INFO info{};
  SNDFILE* file = sf_open((dir / "out.flac").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  // The stored value is (byte - 128) * 256: 0 gives -32768, 127 gives -256 and 255 gives 32512, so
  // the top value stays short of 32767.
  short back[5] = {};
  EXPECT_EQ(sf_read_short(file, back, 5), 5);
  sf_close(file);
  EXPECT_EQ(std::vector<short>(back, back + 5),
            (std::vector<short>{-32768, -256, 0, 256, 32512}));
}

TEST(AudioFileWriter, OggVorbisKeepsATone) {
  TempDir dir;
  std::vector<uint8_t> tone(11025);
  // Swings between about 28 and 228, which leaves the codec room to overshoot without clipping.
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<uint8_t>(128 + 100 * std::sin(2 * M_PI * 1500.0 * i / 11025.0));
  WriteFile(dir / "out.ogg", tone);
  std::vector<uint8_t> back = ReadAll(dir / "out.ogg");
  // Also guards the loop below, which indexes up to 9999.
  ASSERT_GE(back.size(), 11000u);
  double error = 0;
  // Averages over 9000 samples from the middle; the codec is lossy, so single samples may be off,
  // and the ends are left out.
  for (size_t i = 1000; i < 10000; ++i) error += std::abs(back[i] - tone[i]);
  EXPECT_LT(error / 9000, 4.0);
}

TEST(AudioFileWriter, UnknownKindIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  for (const char* name : {"out.mp4", "out", "out.txt"}) {
    try {
      // Construction alone must throw. The empty folder checked after the loop shows that no
      // temporary file was made first.
      AudioFileWriter writer(dir / name);
      ADD_FAILURE() << name;
    } catch (const FileError& e) {
      EXPECT_EQ(e.kind(), FileError::Kind::unusable);
      EXPECT_NE(std::string(e.what()).find("unknown kind of audio file"), std::string::npos);
    }
  }
  EXPECT_TRUE(dir.Names().empty());
}

TEST(AudioFileWriter, NothingAppearsUntilCommitAndAnOldFileStaysUntilThen) {
  TempDir dir;
  testing::WriteBytes(dir / "out.wav", {1, 2, 3});
  {
    AudioFileWriter writer(dir / "out.wav");
    std::vector<uint8_t> bytes = AllBytes();
    writer.Write(bytes.data(), bytes.size());
    // All samples have been handed over by now, yet the path still shows the old three bytes.
    EXPECT_EQ(testing::ReadBytes(dir / "out.wav"), (std::vector<uint8_t>{1, 2, 3}));
  }  // dropped without Commit
  // The folder's listing is checked as well as the content, so a leftover working file would be
  // noticed.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.wav"});
  EXPECT_EQ(testing::ReadBytes(dir / "out.wav"), (std::vector<uint8_t>{1, 2, 3}));
  {
    // The same without any Write and with no earlier file: neither the target nor a working file
    // may remain.
    AudioFileWriter writer(dir / "new.flac");
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.wav"});
}

}  // namespace
}  // namespace morvane::platform
