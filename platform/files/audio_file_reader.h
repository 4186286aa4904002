#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace morvane::platform {

// Reads one channel of an audio file as the program's samples: unsigned
// bytes at 11025 Hz, 128 the zero line.
// - "-" is headerless bytes from standard input, a name ending in ".raw" or
//   ".u8" headerless bytes from that file: taken as they are.
// - Anything else libsndfile reads. 8-bit unsigned files at 11025 Hz give
//   their bytes unchanged; other samples x (from -1 to 1) become
//   clamp(floor(x * 128) + 128, 0, 255), after conversion to 11025 Hz by
//   libsoxr (high quality) when the file has another rate. A rate below
//   4600 Hz, too low to hold the signal's highest tone, is refused.
//   Such files are read and converted a few seconds ahead on a thread the
//   reader owns; its errors come out of Read after the samples before them.
// Errors throw FileError (unusable) naming the file.
class AudioFileReader {
 public:
  // `channel` counts from 0.
  AudioFileReader(const std::string& path, int channel);
  // A file libsndfile reads, already in memory (`bytes` outlives the
  // reader); `name` stands for it in errors.
  AudioFileReader(const std::string& name, const void* bytes, size_t size, int channel);
  ~AudioFileReader();
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  int channels() const;
  int sample_rate() const;
  // Samples at 11025 Hz the file will give, about; -1 when not known.
  int64_t expected_samples() const;

  // Up to `max` samples into `out`; 0 only at the end of the input.
  size_t Read(uint8_t* out, size_t max);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether `path` is read as headerless bytes.
bool IsRawAudioName(const std::string& path);

}  // namespace morvane::platform
