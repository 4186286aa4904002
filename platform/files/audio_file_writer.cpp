/*
 * Turns blocks of unsigned 8-bit samples into an encoded audio file, headerless bytes or a
 * standard output stream. The name settles the route once, in the constructor, and Write() and
 * Commit() then follow the stored Kind. Encoded output goes through libsndfile into the
 * AtomicFile's descriptor, or into a memory file when that descriptor cannot seek. Commit() has to
 * come last: it closes the encoder, sends on what was staged and only then commits the AtomicFile.
 */
#include "platform/files/audio_file_writer.h"

#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cctype>
#include <filesystem>
#include <vector>

#include "common/audio_format.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_error.h"
#include "platform/files/output_target.h"

namespace morvane::platform {
namespace {

enum class Sink { stdout_bytes, raw_bytes, sndfile };

struct Kind {
  Sink sink;
  int format;  // libsndfile format for Sink::sndfile
};

// Leaves `*kind` untouched when it returns false. The extension is asked before the target, so a
// FIFO named out.flac gets FLAC, not the .wav fallback.
bool KindFor(const std::string& path, Kind* kind) {
  if (path == "-") {
    *kind = {Sink::stdout_bytes, 0};
    return true;
  }
  // A name that is only ".wav" has no extension to std::filesystem, so it matches no row below.
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Entry {
    const char* ext;
    Kind kind;
  };
  // The .wav row has to stay first: the fallback for devices and descriptors takes kEntries[0].
  // Extensions are in lower case, as the name's is folded before the comparison.
  static const Entry kEntries[] = {
      {".wav", {Sink::sndfile, SF_FORMAT_WAV | SF_FORMAT_PCM_U8}},
      {".raw", {Sink::raw_bytes, 0}},
      {".u8", {Sink::raw_bytes, 0}},
      {".flac", {Sink::sndfile, SF_FORMAT_FLAC | SF_FORMAT_PCM_16}},
      {".ogg", {Sink::sndfile, SF_FORMAT_OGG | SF_FORMAT_VORBIS}},
      {".oga", {Sink::sndfile, SF_FORMAT_OGG | SF_FORMAT_VORBIS}},
      {".aiff", {Sink::sndfile, SF_FORMAT_AIFF | SF_FORMAT_PCM_16}},
      {".aif", {Sink::sndfile, SF_FORMAT_AIFF | SF_FORMAT_PCM_16}},
      {".au", {Sink::sndfile, SF_FORMAT_AU | SF_FORMAT_PCM_16}},
      {".snd", {Sink::sndfile, SF_FORMAT_AU | SF_FORMAT_PCM_16}},
      {".caf", {Sink::sndfile, SF_FORMAT_CAF | SF_FORMAT_PCM_16}},
      {".w64", {Sink::sndfile, SF_FORMAT_W64 | SF_FORMAT_PCM_16}},
  };
  for (const Entry& entry : kEntries)
    if (ext == entry.ext) {
      *kind = entry.kind;
      return true;
    }
  // A device or standard output has no name to tell the kind by.
  if (IsWrittenStraightInto(path)) {
    *kind = kEntries[0].kind;
    return true;
  }
  return false;
}

}  // namespace

void CheckAudioOutputName(const std::string& path) {
  Kind kind;
  if (!KindFor(path, &kind))
    throw UnusableFile(path, std::string("unknown kind of audio file; use ") + kAudioOutputKinds);
}

struct AudioFileWriter::Impl {
  std::string path;
  Kind kind{};
  std::unique_ptr<AtomicFile> file;
  SNDFILE* sndfile = nullptr;
  int staged = -1;  // the whole file in memory, for a target that cannot seek
  std::vector<float> floats;
  std::vector<short> shorts;

  // This body runs before the members are destroyed, so `file` still exists while sf_close writes
  // its last bytes through that descriptor.
  ~Impl() {
    if (sndfile) sf_close(sndfile);
    if (staged >= 0) ::close(staged);
  }
};

AudioFileWriter::AudioFileWriter(const std::string& path) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.path = path;
  // Throws for an unknown name before the AtomicFile is constructed.
  CheckAudioOutputName(path);
  KindFor(path, &m.kind);
  if (m.kind.sink == Sink::stdout_bytes) return;
  m.file = std::make_unique<AtomicFile>(path);
  if (m.kind.sink != Sink::sndfile) return;
  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = 1;
  info.format = m.kind.format;
  // Which formats pass depends on how libsndfile was built; FLAC and Vorbis are optional in it.
  if (!sf_format_check(&info))
    throw UnusableFile(path, "this kind of audio file cannot be written by this libsndfile");
  // libsndfile finishes a header by seeking back to it, which a pipe or
  // FIFO does not allow: there the file is made in memory and sent whole.
  int fd = m.file->fd();
  // Seeking by 0 from the current place moves nothing and only asks whether the descriptor can
  // seek.
  if (::lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
    m.staged = ::memfd_create("morvane-audio", MFD_CLOEXEC);
    if (m.staged < 0)
      throw UnwritableFile(path, std::string("cannot be written: ") + std::strerror(errno));
    fd = m.staged;
  }
  // The final 0 keeps the descriptor out of libsndfile's ownership: sf_close leaves it open, which
  // Commit() needs to read `staged` back or commit `file`.
  m.sndfile = sf_open_fd(fd, SFM_WRITE, &info, 0);
  if (!m.sndfile)
    throw UnwritableFile(path, std::string("cannot be written: ") + sf_strerror(nullptr));
}

AudioFileWriter::~AudioFileWriter() = default;

void AudioFileWriter::Write(const uint8_t* samples, size_t count) {
  Impl& m = *impl_;
  switch (m.kind.sink) {
    case Sink::stdout_bytes:
      WriteToStdout(samples, count);
      return;
    case Sink::raw_bytes:
      m.file->Write(samples, count);
      return;
    case Sink::sndfile:
      break;
  }
  sf_count_t written;
  if ((m.kind.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8) {
    // Counts bytes, not frames; with one channel of 8 bits the two are equal, so the check below
    // holds for this branch too.
    written = sf_write_raw(m.sndfile, samples, static_cast<sf_count_t>(count));
  } else if ((m.kind.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
    // Exactly (b - 128) / 128 of full scale; libsndfile's float writing
    // would scale by 32767 and round some bytes one step down.
    m.shorts.resize(count);
    // Byte 0 gives -32768, 128 gives 0 and 255 gives 32512, so every byte fits a short.
    for (size_t i = 0; i < count; ++i) m.shorts[i] = static_cast<short>((samples[i] - 128) * 256);
    written = sf_write_short(m.sndfile, m.shorts.data(), static_cast<sf_count_t>(count));
  } else {
    m.floats.resize(count);
    // Byte 0 gives -1.0, 192 gives 0.5 and 255 gives 0.9921875.
    for (size_t i = 0; i < count; ++i) m.floats[i] = (samples[i] - 128) / 128.0f;
    written = sf_write_float(m.sndfile, m.floats.data(), static_cast<sf_count_t>(count));
  }
  if (written != static_cast<sf_count_t>(count))
    throw UnwritableFile(m.path, std::string("cannot be written: ") + sf_strerror(m.sndfile));
}

void AudioFileWriter::Commit() {
  Impl& m = *impl_;
  if (m.sndfile) {
    // Closing completes the header, so it has to come before the staged file is read or the output
    // committed.
    int error = sf_close(m.sndfile);
    // Cleared before the throw, or ~Impl would close the same handle again.
    m.sndfile = nullptr;
    if (error) throw UnwritableFile(m.path, std::string("cannot be written: ") + sf_error_number(error));
  }
  if (m.staged >= 0) {
    // Encoding moved the offset that read() shares, so the copy has to start by rewinding.
    if (::lseek(m.staged, 0, SEEK_SET) != 0)
      throw UnwritableFile(m.path, std::string("cannot be written: ") + std::strerror(errno));
    std::vector<uint8_t> chunk(65536);
    for (;;) {
      const ssize_t n = ::read(m.staged, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw UnwritableFile(m.path, std::string("cannot be written: ") + std::strerror(errno));
      if (n == 0) break;
      m.file->Write(chunk.data(), static_cast<size_t>(n));
    }
  }
  // Standard output has no AtomicFile, so nothing is left to do for it.
  if (m.file) m.file->Commit();
}

}  // namespace morvane::platform
