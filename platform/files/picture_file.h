#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::platform {

// What a picture name may lead to. Anything else is refused before it is
// opened; nothing is opened so as to block or to become the controlling
// terminal.
enum class PictureSource {
  regular_file,    // a picture file only
  file_or_stream,  // also a FIFO (or /dev/stdin on a pipe): read to its end
};

// Any picture Qt reads, as a bitmap of exactly width x height: a picture of
// that size pixel for pixel, any other scaled to it smoothly, ignoring its
// proportions. The bytes are blue, green, red for each pixel, rows of
// width * 3 bytes, the bottom row first, as a camera frame comes.
// Errors throw FileError (unusable) naming the file.
std::vector<uint8_t> ReadPictureBottomUp(const std::string& path, int width, int height,
                                         PictureSource source = PictureSource::regular_file);
// The same for a picture file already in memory; `name` stands for it in
// errors.
std::vector<uint8_t> ReadPictureBottomUp(const std::string& name, const void* bytes,
                                         size_t size, int width, int height);

// A bitmap of blue-green-red pixels, top row first, rows of width * 3
// bytes, as the picture file `path`; its kind follows the name: .png,
// .ppm, .pgm (gray), .bmp, .jpg/.jpeg; a device, FIFO or descriptor
// (/dev/null, /dev/stdout) of no known extension gets a PNG. Written
// atomically.
void WritePicture(const std::string& path, const uint8_t* bgr_top_down, int width, int height);

// Throws FileError (unusable) when `path` names no kind WritePicture knows.
void CheckPictureOutputName(const std::string& path);

inline constexpr const char* kPictureOutputKinds = ".png .ppm .pgm .bmp .jpg .jpeg";

}  // namespace morvane::platform
