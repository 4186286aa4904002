#include "platform/files/picture_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/files/atomic_file.h"
#include "platform/files/file_error.h"
#include "platform/files/output_target.h"
#include "platform/files/png_reduce.h"

namespace morvane::platform {
namespace {

// Pictures up to this size are read whole, as they come.
constexpr int64_t kMaxPicturePixels = 16 * 1024 * 1024;
// Pictures of more pixels than this are refused: even reduced as they are
// read, they would take many seconds.
constexpr int64_t kMostPixels = 1000 * 1000 * 1000;
// What a FIFO may send: it is held whole before it is read as a picture.
constexpr size_t kMaxStreamBytes = size_t{256} << 20;

// The Qt format name for an output name, or nullptr.
const char* FormatFor(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") return "png";
  if (ext == ".ppm") return "ppm";
  if (ext == ".pgm") return "pgm";
  if (ext == ".bmp") return "bmp";
  if (ext == ".jpg" || ext == ".jpeg") return "jpeg";
  // A device or standard output has no name to tell the kind by.
  if (IsWrittenStraightInto(path)) return "png";
  return nullptr;
}

// The picture `reader` reads, as ReadPictureBottomUp gives it.
std::vector<uint8_t> ReadBottomUp(QImageReader& reader, const std::string& path, int width,
                                  int height) {
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  const int64_t pixels = full.isValid() ? int64_t{full.width()} * full.height() : 0;
  const std::string size =
      std::to_string(full.width()) + " x " + std::to_string(full.height()) + " pixels";
  if (pixels > kMostPixels)
    throw UnusableFile(path, "is " + size + "; pictures of up to " +
                                 std::to_string(kMostPixels / 1000000) + " megapixels are read");
  QImage image;
  if (pixels > kMaxPicturePixels && reader.format() == "png") {
    // Whole, a large PNG would pass Qt's allocation limit, and its reader
    // cannot decode it scaled: its rows are reduced as they come.
    image = ReadPngReduced(*reader.device(), path, kMaxPicturePixels);
  } else {
    // A camera photo of tens of megapixels would pass Qt's allocation
    // limit whole; read so large, it is read at a fraction of its size (a
    // JPEG decodes so directly), still far above the frame's.
    if (pixels > kMaxPicturePixels) {
      const double shrink = std::sqrt(static_cast<double>(kMaxPicturePixels) /
                                      (static_cast<double>(full.width()) * full.height()));
      reader.setScaledSize(QSize(std::max(width, static_cast<int>(full.width() * shrink)),
                                 std::max(height, static_cast<int>(full.height() * shrink))));
    }
    image = reader.read();
    if (image.isNull() && pixels > kMaxPicturePixels)
      throw UnusableFile(path, "is " + size + ", more than a picture of this kind is read as (" +
                                   reader.errorString().toStdString() +
                                   "); PNG and JPEG pictures are read up to " +
                                   std::to_string(kMostPixels / 1000000) + " megapixels");
  }
  if (image.isNull())
    throw UnusableFile(path, "not a picture that can be read (" +
                                 reader.errorString().toStdString() + ")");
  if (image.width() != width || image.height() != height)
    image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  image = image.convertToFormat(QImage::Format_RGB888);

  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const uchar* src = image.constScanLine(y);
    uint8_t* dst = bytes.data() + static_cast<size_t>(height - 1 - y) * width * 3;
    for (int x = 0; x < width; ++x) {
      dst[3 * x + 0] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x + 0];
    }
  }
  return bytes;
}

// What a name that is not a regular file leads to, for messages.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a device (a terminal, a port or the like)";
  if (S_ISBLK(mode)) return "a disk device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// All a FIFO's writers send until the last of them closes it; waits for
// the first to come. A stop signal ends the process as it would anywhere.
std::vector<uint8_t> ReadStream(int fd, const std::string& path) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, -1) < 0) {
      if (errno == EINTR) continue;
      throw UnusableFile(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return bytes;  // the writer is gone
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw UnusableFile(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (bytes.size() + static_cast<size_t>(n) > kMaxStreamBytes)
      throw UnusableFile(path, "sends more than " + std::to_string(kMaxStreamBytes >> 20) +
                                   " MB; a picture that large is read from a file only");
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

}  // namespace

std::vector<uint8_t> ReadPictureBottomUp(const std::string& path, int width, int height,
                                         PictureSource source) {
  // The kind is looked at before anything is opened: opening a serial port
  // raises its RTS and DTR, and opening a FIFO waits for its writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw UnusableFile(path, errno == ENOENT ? "no such file"
                                             : std::string("cannot be read: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw UnusableFile(path, "is a folder, not a picture");
  const bool streams = source == PictureSource::file_or_stream;
  const auto refuse_kind = [&](mode_t mode) {
    if (S_ISREG(mode) || (streams && (S_ISFIFO(mode) || S_ISSOCK(mode)))) return;
    throw UnusableFile(path, std::string("is ") + KindOf(mode) + ", not a picture file" +
                                 (streams ? " or a FIFO" : ""));
  };
  refuse_kind(st.st_mode);

  // Opened by the bytes of its name, which need not be UTF-8; the name Qt
  // is given only lends the reader its suffix. Never blocking, never
  // becoming the controlling terminal, whatever the name has turned into
  // since it was looked at. A pipe named as a descriptor (/dev/stdin) is
  // read through it: opened anew after its writer has gone, it would
  // never be seen to end.
  const std::optional<int> named = streams ? DescriptorNamed(path) : std::nullopt;
  const int fd = named ? ::fcntl(*named, F_DUPFD_CLOEXEC, 3)
                       : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw UnusableFile(path, std::string("cannot be read: ") + std::strerror(errno));
  if (::fstat(fd, &st) != 0 ||
      !(S_ISREG(st.st_mode) || (streams && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))))) {
    ::close(fd);
    refuse_kind(st.st_mode);
    throw UnusableFile(path, "cannot be read: it changed while opened");
  }
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    std::vector<uint8_t> bytes;
    try {
      bytes = ReadStream(fd, path);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    return ReadPictureBottomUp(path, bytes.data(), bytes.size(), width, height);
  }
  QFile file;
  file.setFileName(QFile::decodeName(QByteArray::fromStdString(path)));
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw UnusableFile(path, "cannot be read: " + file.errorString().toStdString());
  }
  QImageReader reader(&file);
  return ReadBottomUp(reader, path, width, height);
}

std::vector<uint8_t> ReadPictureBottomUp(const std::string& name, const void* bytes,
                                         size_t size, int width, int height) {
  // The bytes stay the caller's: QBuffer reads them where they are.
  QByteArray data = QByteArray::fromRawData(static_cast<const char*>(bytes),
                                            static_cast<qsizetype>(size));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return ReadBottomUp(reader, name, width, height);
}

void CheckPictureOutputName(const std::string& path) {
  if (!FormatFor(path))
    throw UnusableFile(path, std::string("unknown kind of picture file; use ") +
                                 kPictureOutputKinds);
}

void WritePicture(const std::string& path, const uint8_t* bgr_top_down, int width, int height) {
  CheckPictureOutputName(path);
  const char* format = FormatFor(path);
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    uchar* dst = image.scanLine(y);
    const uint8_t* src = bgr_top_down + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      dst[3 * x + 0] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x + 0];
    }
  }
  if (std::strcmp(format, "pgm") == 0) image = image.convertToFormat(QImage::Format_Grayscale8);

  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (std::strcmp(format, "jpeg") == 0) writer.setQuality(95);
  if (!writer.write(image))
    throw UnwritableFile(path, "cannot be encoded: " + writer.errorString().toStdString());
  WriteFileAtomically(path, encoded.constData(), static_cast<size_t>(encoded.size()));
}

}  // namespace morvane::platform
