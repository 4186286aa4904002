/*
 * Decodes a PNG through libpng one row at a time while shrinking it by block averaging.
 * ReadPngReduced sets up the decoder, has ReadHeader fix the sample format, picks the block size k
 * from the dimensions, and has ReadRows fill the image. The Decoder is handed to libpng's
 * callbacks, which read from its device and leave their message in it. A libpng error jumps back
 * into whichever of the two readers is running; that one returns false, and the caller turns this
 * into an exception.
 */
#include "platform/files/png_reduce.h"

#include <png.h>

#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/files/file_error.h"

namespace morvane::platform {
namespace {

struct Decoder {
  QIODevice* device = nullptr;
  // A plain array, so the message outlives the jump without a destructor being involved; longer
  // messages are cut to fit.
  char error[200] = "";
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// libpng requires that this does not return, hence the jump, which lands at the latest setjmp.
void OnError(png_structp png, png_const_charp message) {
  auto* d = static_cast<Decoder*>(png_get_error_ptr(png));
  std::snprintf(d->error, sizeof d->error, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep into, size_t size) {
  auto* d = static_cast<Decoder*>(png_get_io_ptr(png));
  if (d->device->read(reinterpret_cast<char*>(into), static_cast<qint64>(size)) !=
      static_cast<qint64>(size))
    png_error(png, "the file ends early");
}

// The header, with the transforms that give 8-bit gray or RGB samples.
// Only C objects live between setjmp and libpng's longjmp.
bool ReadHeader(Decoder& d, png_uint_32* width, png_uint_32* height, int* channels,
                bool* interlaced) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_read_info(d.png, d.info);
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(d.png, d.info, width, height, &depth, &color, &interlace, nullptr, nullptr);
  *interlaced = interlace != PNG_INTERLACE_NONE;
  // The transforms must be requested before png_read_update_info, and the channels counted after
  // it: gray with alpha, 2 channels in the file, then counts as 1. ReadRows relies on one byte per
  // sample.
  if (depth == 16) png_set_scale_16(d.png);
  // Averaging palette indices would give unrelated colours, so they become RGB first.
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
  if (color & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(d.png);
  png_read_update_info(d.png, d.info);
  *channels = png_get_channels(d.png, d.info);
  return true;
}

// Rows `first` on into `row`, k at a time summed into `sums`, each block
// row then averaged into `image`.
bool ReadRows(Decoder& d, png_uint_32 width, png_uint_32 height, int channels, int k,
              uint8_t* row, uint32_t* sums, QImage* image) {
  // Set anew, because ReadHeader has returned and its jump target is no longer valid.
  if (setjmp(png_jmpbuf(d.png))) return false;
  const int out_width = image->width();
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(d.png, row, nullptr);
    const uint8_t* in = row;
    uint32_t* sum = sums;
    for (png_uint_32 x0 = 0; x0 < width; x0 += k, sum += channels) {
      const png_uint_32 end = std::min<png_uint_32>(x0 + k, width);
      for (png_uint_32 x = x0; x < end; ++x)
        for (int c = 0; c < channels; ++c) sum[c] += *in++;
    }
    // The last block row may be short: with height 10 and k 4, blocks end at y = 3, 7 and 9, the
    // last holding 9 % 4 + 1 = 2 rows.
    const bool block_done = (y + 1) % k == 0 || y + 1 == height;
    if (!block_done) continue;
    const int rows = static_cast<int>(y % k) + 1;
    uchar* out = image->scanLine(static_cast<int>(y / k));
    for (int ox = 0; ox < out_width; ++ox) {
      const int columns = std::min<int>(k, static_cast<int>(width) - ox * k);
      const uint32_t count = static_cast<uint32_t>(rows * columns);
      for (int c = 0; c < channels; ++c) {
        uint32_t& sum = sums[ox * channels + c];
        // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
        out[ox * channels + c] = static_cast<uchar>((sum + count / 2) / count);
        // Cleared for the next block row, which adds onto the same sums.
        sum = 0;
      }
    }
  }
  return true;
}

}  // namespace

QImage ReadPngReduced(QIODevice& device, const std::string& path, int64_t max_pixels) {
  device.seek(0);
  Decoder d;
  d.device = &device;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, OnError, OnWarning);
  if (!d.png) throw UnusableFile(path, "cannot be read: out of memory");
  d.info = png_create_info_struct(d.png);
  // Frees the libpng structures on every way out from here, the throws included.
  struct Cleanup {
    Decoder& d;
    ~Cleanup() { png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, nullptr); }
  } cleanup{d};
  if (!d.info) throw UnusableFile(path, "cannot be read: out of memory");
  png_set_read_fn(d.png, &d, OnRead);

  png_uint_32 width = 0, height = 0;
  int channels = 0;
  bool interlaced = false;
  const auto damaged = [&] {
    return UnusableFile(path, std::string("not a picture that can be read (") + d.error + ")");
  };
  if (!ReadHeader(d, &width, &height, &channels, &interlaced)) throw damaged();
  if (interlaced)
    throw UnusableFile(path, "is an interlaced PNG of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels; one so large is read only "
                                 "when not interlaced");
  if (channels != 1 && channels != 3) throw damaged();
  const double pixels = static_cast<double>(width) * height;
  int k = static_cast<int>(std::ceil(std::sqrt(pixels / static_cast<double>(max_pixels))));
  k = std::max(k, 1);
  // Partial blocks at the edges round up and can exceed the limit: 5 x 5 with at most 7 pixels
  // starts at k = 2, which gives 3 x 3 = 9, so k becomes 3 and leaves 2 x 2. `max_pixels` must be
  // at least 1, or this never ends.
  while (std::ceil(static_cast<double>(width) / k) * std::ceil(static_cast<double>(height) / k) >
         static_cast<double>(max_pixels))
    ++k;
  const int out_width = static_cast<int>((width + k - 1) / k);
  const int out_height = static_cast<int>((height + k - 1) / k);
  QImage image(out_width, out_height,
               channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  if (image.isNull()) throw UnusableFile(path, "cannot be read: out of memory");
  // The buffers belong to this function, not to ReadRows, so a jump out of libpng skips no
  // destructor.
  std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
  std::vector<uint32_t> sums(static_cast<size_t>(out_width) * channels, 0);
  if (!ReadRows(d, width, height, channels, k, row.data(), sums.data(), &image)) throw damaged();
  return image;
}

}  // namespace morvane::platform
