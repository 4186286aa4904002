#include "platform/files/audio_file_reader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "common/audio_format.h"
#include "platform/files/file_error.h"

namespace morvane::platform {
namespace {

// Samples of all channels read at a time: a file of hundreds of channels
// is read a few frames at a time, not thousands.
constexpr size_t kChunkSamples = 4096;
// What the reading thread may hold ready: four runs of 16384 bytes, 6 s.
constexpr size_t kAheadBytes = 16384;
constexpr size_t kAheadRuns = 4;
// A recording of the signal holds its white tone, 2281.5 Hz, only at more
// than twice that rate. Below it there is no picture to find, and a file
// claiming such a rate would make the converter spin out hundreds of
// samples for each one read.
constexpr int kLowestRate = 4600;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// clamp(floor(x * 128) + 128, 0, 255), without a call to floor: a
// conversion to int cuts towards zero, one less below zero makes it floor.
uint8_t ToByte(float x) {
  const double v = static_cast<double>(x) * 128.0;
  if (!(v >= -128.0)) return 0;  // also NaN
  if (v >= 127.0) return 255;
  const int cut = static_cast<int>(v);
  return static_cast<uint8_t>(cut - (cut > v) + 128);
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
  size_t chunk_frames = kChunkSamples;  // frames read at a time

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

  // libsoxr, for other rates.
  soxr_t converter = nullptr;
  std::vector<float> converted;
  size_t converted_pos = 0, converted_len = 0;
  bool converter_done = false;

  // Files libsndfile reads are read and converted on a thread of their
  // own, a few runs ahead, so that the caller's demodulation and the
  // conversion overlap. Only `ahead` and the fields after it are shared.
  std::mutex ahead;
  std::condition_variable ahead_changed;
  std::deque<std::vector<uint8_t>> ready;  // runs read, in order
  bool reader_finished = false;            // no more runs will come
  bool stopping = false;                   // the owner is going
  std::exception_ptr failure;              // why the reader finished early
  std::thread reader;
  std::vector<uint8_t> run;  // the caller's run being handed out
  size_t run_pos = 0;

  // Checks what libsndfile opened and sets the reading up.
  void TakeSndfile(const SF_INFO& info);

  ~Impl() {
    if (reader.joinable()) {
      {
        std::lock_guard lock(ahead);
        stopping = true;
      }
      ahead_changed.notify_all();
      reader.join();
    }
    if (converter) soxr_delete(converter);
    if (file) sf_close(file);
    if (own_fd && fd >= 0) ::close(fd);
  }

  // The chosen channel of the next chunk of the file as floats; false at the end.
  bool FillPicked() {
    if (file_done) return false;
    // One channel is read straight in; of more, the chosen one is picked out.
    std::vector<float>& into = channels == 1 ? picked : frames;
    into.resize(chunk_frames * channels);
    sf_count_t n = sf_readf_float(file, into.data(), static_cast<sf_count_t>(chunk_frames));
    if (n <= 0) {
      if (sf_error(file) != SF_ERR_NO_ERROR)
        throw UnusableFile(path, std::string("cannot be read: ") + sf_strerror(file));
      file_done = true;
      return false;
    }
    if (channels > 1) {
      picked.resize(static_cast<size_t>(n));
      for (sf_count_t i = 0; i < n; ++i) picked[i] = frames[i * channels + channel];
    }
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
    size_t want = std::min(max, chunk_frames);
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
      // Past the file's end the converter gets no input, which tells it
      // to give out what its filter still holds.
      const bool flushing = picked_pos == picked_len;
      converted.resize(kChunkSamples);
      size_t used = 0, made = 0;
      soxr_error_t error =
          soxr_process(converter, flushing ? nullptr : picked.data() + picked_pos,
                       picked_len - picked_pos, &used, converted.data(), converted.size(), &made);
      if (error) throw UnusableFile(path, std::string("cannot be resampled: ") + error);
      picked_pos += used;
      converted_pos = 0;
      converted_len = made;
      if (flushing && made == 0) converter_done = true;
    }
    size_t n = std::min(max, converted_len - converted_pos);
    for (size_t i = 0; i < n; ++i) out[i] = ToByte(converted[converted_pos + i]);
    converted_pos += n;
    return n;
  }

  size_t ReadFile(uint8_t* out, size_t max) {
    if (raw_bytes) return ReadRawBytes(out, max);
    if (converter) return ReadConverted(out, max);
    return ReadSameRate(out, max);
  }

  // The reading thread: full runs (the last one shorter) until the end,
  // an error, or the owner going.
  void ReadAhead() {
    try {
      for (;;) {
        std::vector<uint8_t> next(kAheadBytes);
        size_t filled = 0;
        while (filled < next.size()) {
          const size_t n = ReadFile(next.data() + filled, next.size() - filled);
          if (n == 0) break;
          filled += n;
        }
        next.resize(filled);
        std::unique_lock lock(ahead);
        ahead_changed.wait(lock, [&] { return stopping || ready.size() < kAheadRuns; });
        if (stopping) return;
        if (filled == 0) {
          reader_finished = true;
        } else {
          ready.push_back(std::move(next));
        }
        lock.unlock();
        ahead_changed.notify_all();
        if (filled == 0) return;
      }
    } catch (...) {
      {
        std::lock_guard lock(ahead);
        failure = std::current_exception();
        reader_finished = true;
      }
      ahead_changed.notify_all();
    }
  }

  size_t ReadReady(uint8_t* out, size_t max) {
    if (run_pos == run.size()) {
      {
        std::unique_lock lock(ahead);
        ahead_changed.wait(lock, [&] { return !ready.empty() || reader_finished; });
        // What was read before an error is handed out first.
        if (ready.empty()) {
          if (failure) std::rethrow_exception(failure);
          return 0;
        }
        run = std::move(ready.front());
        ready.pop_front();
      }
      ahead_changed.notify_all();
      run_pos = 0;
    }
    const size_t n = std::min(max, run.size() - run_pos);
    std::memcpy(out, run.data() + run_pos, n);
    run_pos += n;
    return n;
  }
};

void AudioFileReader::Impl::TakeSndfile(const SF_INFO& info) {
  if (!file)
    throw UnusableFile(path, std::string("not an audio file that can be read (") +
                                 sf_strerror(nullptr) + ")");
  if (info.channels < 1 || info.samplerate < 1)
    throw UnusableFile(path, "not an audio file that can be read (no channels or no rate)");
  if (info.samplerate < kLowestRate)
    throw UnusableFile(path, "has a rate of " + std::to_string(info.samplerate) +
                                 " Hz; a recording of the signal needs at least " +
                                 std::to_string(kLowestRate) +
                                 " Hz, twice its highest tone of 2300 Hz");
  channels = info.channels;
  rate = info.samplerate;
  chunk_frames = std::max<size_t>(1, kChunkSamples / static_cast<size_t>(channels));
  if (channel < 0 || channel >= info.channels)
    throw UnusableFile(path, "has " + std::to_string(info.channels) +
                                 (info.channels == 1 ? " channel" : " channels") +
                                 ", no channel " + std::to_string(channel + 1));
  if (info.frames > 0 && info.frames != SF_COUNT_MAX)
    expected = static_cast<int64_t>(static_cast<double>(info.frames) * kSampleRate / rate);
  raw_bytes = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 && rate == kSampleRate;
  if (rate != kSampleRate) {
    // High quality (20 bits), on the reading thread alone.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    converter = soxr_create(rate, kSampleRate, 1, &error, nullptr, &quality, &runtime);
    if (!converter || error)
      throw UnusableFile(path, std::string("cannot be resampled: ") + soxr_strerror(error));
  }
  reader = std::thread([this] { ReadAhead(); });
}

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
  m.TakeSndfile(info);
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
  m.TakeSndfile(info);
}

AudioFileReader::~AudioFileReader() = default;

int AudioFileReader::channels() const { return impl_->channels; }
int AudioFileReader::sample_rate() const { return impl_->rate; }
int64_t AudioFileReader::expected_samples() const { return impl_->expected; }

size_t AudioFileReader::Read(uint8_t* out, size_t max) {
  Impl& m = *impl_;
  if (max == 0) return 0;
  if (m.fd >= 0) return m.ReadFd(out, max);
  return m.ReadReady(out, max);
}

}  // namespace morvane::platform
