#include "platform/files/audio_file_reader.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/audio_format.h"
#include "platform/files/file_error.h"

namespace morvane::platform {
namespace {

constexpr size_t kChunkFrames = 4096;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

uint8_t ToByte(float x) {
  double v = std::floor(static_cast<double>(x) * 128.0) + 128.0;
  if (!(v >= 0.0)) return 0;  // also NaN
  if (v > 255.0) return 255;
  return static_cast<uint8_t>(v);
}

std::string ReadReason(int error) { return std::string("cannot be read: ") + std::strerror(error); }

// A file in memory, read by libsndfile through its virtual I/O.
struct MemoryFile {
  const unsigned char* data = nullptr;
  sf_count_t size = 0;
  sf_count_t pos = 0;
};

sf_count_t MemoryLength(void* user) { return static_cast<MemoryFile*>(user)->size; }

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
  MemoryFile& m = *static_cast<MemoryFile*>(user);
  const sf_count_t base = whence == SEEK_CUR ? m.pos : whence == SEEK_END ? m.size : 0;
  if (offset < -base || offset > m.size - base) return -1;
  m.pos = base + offset;
  return m.pos;
}

sf_count_t MemoryRead(void* out, sf_count_t count, void* user) {
  MemoryFile& m = *static_cast<MemoryFile*>(user);
  const sf_count_t n = std::clamp<sf_count_t>(count, 0, m.size - m.pos);
  if (n > 0) std::memcpy(out, m.data + m.pos, static_cast<size_t>(n));
  m.pos += n;
  return n;
}

sf_count_t MemoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t MemoryTell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

}  // namespace

bool IsRawAudioName(const std::string& path) {
  if (path == "-") return true;
  std::string ext = Lower(std::filesystem::path(path).extension().string());
  return ext == ".raw" || ext == ".u8";
}

struct AudioFileReader::Impl {
  std::string path;
  int channel = 0;
  int channels = 1;
  int rate = kSampleRate;
  int64_t expected = -1;

  // Headerless bytes.
  int fd = -1;
  bool own_fd = false;

  // libsndfile.
  SNDFILE* file = nullptr;
  MemoryFile memory;  // the bytes a file in memory is read from
  bool raw_bytes = false;  // 8-bit unsigned at 11025 Hz: bytes as they are
  std::vector<uint8_t> raw_chunk;
  std::vector<float> frames;  // interleaved, one chunk
  std::vector<float> picked;  // the chosen channel of the chunk
  size_t picked_pos = 0, picked_len = 0;
  bool file_done = false;

  // libsamplerate, for other rates.
  SRC_STATE* converter = nullptr;
  std::vector<float> converted;
  size_t converted_pos = 0, converted_len = 0;
  bool converter_done = false;

  ~Impl() {
    if (converter) src_delete(converter);
    if (file) sf_close(file);
    if (own_fd && fd >= 0) ::close(fd);
  }

  // The chosen channel of the next chunk of the file as floats; false at the end.
  bool FillPicked() {
    if (file_done) return false;
    frames.resize(kChunkFrames * channels);
    sf_count_t n = sf_readf_float(file, frames.data(), kChunkFrames);
    if (n <= 0) {
      if (sf_error(file) != SF_ERR_NO_ERROR)
        throw UnusableFile(path, std::string("cannot be read: ") + sf_strerror(file));
      file_done = true;
      return false;
    }
    picked.resize(static_cast<size_t>(n));
    for (sf_count_t i = 0; i < n; ++i) picked[i] = frames[i * channels + channel];
    picked_pos = 0;
    picked_len = static_cast<size_t>(n);
    return true;
  }

  size_t ReadFd(uint8_t* out, size_t max) {
    for (;;) {
      ssize_t n = ::read(fd, out, max);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) throw UnusableFile(path, ReadReason(errno));
    }
  }

  size_t ReadRawBytes(uint8_t* out, size_t max) {
    size_t want = std::min(max, kChunkFrames);
    raw_chunk.resize(want * channels);
    sf_count_t n = sf_read_raw(file, raw_chunk.data(), static_cast<sf_count_t>(want * channels));
    if (n < 0) throw UnusableFile(path, std::string("cannot be read: ") + sf_strerror(file));
    size_t got = static_cast<size_t>(n) / channels;
    if (got == 0 && sf_error(file) != SF_ERR_NO_ERROR)
      throw UnusableFile(path, std::string("cannot be read: ") + sf_strerror(file));
    for (size_t i = 0; i < got; ++i) out[i] = raw_chunk[i * channels + channel];
    return got;
  }

  size_t ReadSameRate(uint8_t* out, size_t max) {
    if (picked_pos == picked_len && !FillPicked()) return 0;
    size_t n = std::min(max, picked_len - picked_pos);
    for (size_t i = 0; i < n; ++i) out[i] = ToByte(picked[picked_pos + i]);
    picked_pos += n;
    return n;
  }

  size_t ReadConverted(uint8_t* out, size_t max) {
    while (converted_pos == converted_len) {
      if (converter_done) return 0;
      if (picked_pos == picked_len) FillPicked();
      SRC_DATA data{};
      data.data_in = picked.data() + picked_pos;
      data.input_frames = static_cast<long>(picked_len - picked_pos);
      converted.resize(kChunkFrames * 2);
      data.data_out = converted.data();
      data.output_frames = static_cast<long>(converted.size());
      data.src_ratio = static_cast<double>(kSampleRate) / rate;
      data.end_of_input = file_done ? 1 : 0;
      int error = src_process(converter, &data);
      if (error) throw UnusableFile(path, std::string("cannot be resampled: ") + src_strerror(error));
      picked_pos += static_cast<size_t>(data.input_frames_used);
      converted_pos = 0;
      converted_len = static_cast<size_t>(data.output_frames_gen);
      if (file_done && data.output_frames_gen == 0 && picked_pos == picked_len)
        converter_done = true;
    }
    size_t n = std::min(max, converted_len - converted_pos);
    for (size_t i = 0; i < n; ++i) out[i] = ToByte(converted[converted_pos + i]);
    converted_pos += n;
    return n;
  }
};

namespace {
void TakeSndfile(AudioFileReader::Impl& m, const SF_INFO& info);
}  // namespace

AudioFileReader::AudioFileReader(const std::string& path, int channel)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.path = path;
  m.channel = channel;
  const bool raw = IsRawAudioName(path);
  if (path != "-") {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
      throw UnusableFile(path, errno == ENOENT ? "no such file" : ReadReason(errno));
    if (S_ISDIR(st.st_mode)) throw UnusableFile(path, "is a folder, not an audio file");
    if (::access(path.c_str(), R_OK) != 0) throw UnusableFile(path, ReadReason(errno));
    if (raw && S_ISREG(st.st_mode)) m.expected = st.st_size;
  }
  if (raw) {
    if (channel != 0)
      throw UnusableFile(path, "has 1 channel (headerless bytes), no channel " +
                                   std::to_string(channel + 1));
    if (path == "-") {
      m.fd = STDIN_FILENO;
    } else {
      m.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (m.fd < 0) throw UnusableFile(path, ReadReason(errno));
      m.own_fd = true;
    }
    return;
  }

  SF_INFO info{};
  m.file = sf_open(path.c_str(), SFM_READ, &info);
  TakeSndfile(m, info);
}

AudioFileReader::AudioFileReader(const std::string& name, const void* bytes, size_t size,
                                 int channel)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.path = name;
  m.channel = channel;
  m.memory.data = static_cast<const unsigned char*>(bytes);
  m.memory.size = static_cast<sf_count_t>(size);
  SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
  SF_INFO info{};
  m.file = sf_open_virtual(&io, SFM_READ, &info, &m.memory);
  TakeSndfile(m, info);
}

namespace {

// Checks what libsndfile opened and sets the reading up.
void TakeSndfile(AudioFileReader::Impl& m, const SF_INFO& info) {
  const std::string& path = m.path;
  const int channel = m.channel;
  if (!m.file)
    throw UnusableFile(path, std::string("not an audio file that can be read (") +
                                 sf_strerror(nullptr) + ")");
  if (info.channels < 1 || info.samplerate < 1)
    throw UnusableFile(path, "not an audio file that can be read (no channels or no rate)");
  m.channels = info.channels;
  m.rate = info.samplerate;
  if (channel < 0 || channel >= info.channels)
    throw UnusableFile(path, "has " + std::to_string(info.channels) +
                                 (info.channels == 1 ? " channel" : " channels") +
                                 ", no channel " + std::to_string(channel + 1));
  if (info.frames > 0 && info.frames != SF_COUNT_MAX)
    m.expected = static_cast<int64_t>(static_cast<double>(info.frames) * kSampleRate / m.rate);
  m.raw_bytes = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 && m.rate == kSampleRate;
  if (m.rate != kSampleRate) {
    int error = 0;
    m.converter = src_new(SRC_SINC_BEST_QUALITY, 1, &error);
    if (!m.converter)
      throw UnusableFile(path, std::string("cannot be resampled: ") + src_strerror(error));
  }
}

}  // namespace

AudioFileReader::~AudioFileReader() = default;

int AudioFileReader::channels() const { return impl_->channels; }
int AudioFileReader::sample_rate() const { return impl_->rate; }
int64_t AudioFileReader::expected_samples() const { return impl_->expected; }

size_t AudioFileReader::Read(uint8_t* out, size_t max) {
  Impl& m = *impl_;
  if (max == 0) return 0;
  if (m.fd >= 0) return m.ReadFd(out, max);
  if (m.raw_bytes) return m.ReadRawBytes(out, max);
  if (m.converter) return m.ReadConverted(out, max);
  return m.ReadSameRate(out, max);
}

}  // namespace morvane::platform
