#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace morvane::platform {

class AtomicFile;

// Writes the program's samples (unsigned bytes, 11025 Hz, mono) to a file
// whose kind follows its name:
//   .wav            8-bit unsigned PCM, as the program plays it
//   .raw, .u8       headerless bytes
//   -               headerless bytes to standard output
//   .flac .aiff .aif .au .snd .caf .w64   16-bit PCM, byte b as (b - 128) / 128
//   .ogg .oga       Ogg Vorbis (lossy)
// A device, FIFO or descriptor (/dev/null, /dev/stdout) of no known
// extension is written as a .wav. Into a pipe or FIFO, which cannot seek,
// a file with a header is made in memory and sent whole by Commit().
// The file appears only on Commit(); until then it is a hidden temporary.
// Errors throw FileError: unusable for an unknown kind, unwritable else.
class AudioFileWriter {
 public:
  explicit AudioFileWriter(const std::string& path);
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  void Write(const uint8_t* samples, size_t count);
  void Commit();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Throws FileError (unusable) when `path` names no kind the writer knows.
void CheckAudioOutputName(const std::string& path);

// The names AudioFileWriter takes, for messages and help.
inline constexpr const char* kAudioOutputKinds =
    ".wav .raw .u8 .flac .ogg .oga .aiff .aif .au .snd .caf .w64, or - for standard output";

}  // namespace morvane::platform
