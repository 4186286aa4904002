// The audio file reader over any bytes libsndfile is given: every sample
// of the first and the last channel, as decode reads them.
#include <cstdint>

#include "platform/files/audio_file_reader.h"
#include "platform/files/file_error.h"

namespace {

using morvane::platform::AudioFileReader;

// The number of channels, 0 when the file cannot be used.
int ReadChannel(const uint8_t* data, size_t size, int channel) {
  try {
    AudioFileReader reader("input", data, size, channel);
    (void)reader.expected_samples();
    uint8_t samples[4096];
    while (reader.Read(samples, sizeof samples) > 0) {
    }
    return reader.channels();
  } catch (const morvane::platform::FileError&) {
    return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int channels = ReadChannel(data, size, 0);
  if (channels > 1) ReadChannel(data, size, channels - 1);
  return 0;
}
