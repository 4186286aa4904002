#pragma once
#include <QImage>
#include <string>

class QIODevice;

namespace morvane::platform {

// The PNG on `device` (from its start), decoded a row at a time and reduced
// as it goes: each block of k x k pixels becomes their average, k the least
// that leaves at most `max_pixels`. Whatever the picture's size, only a row
// and the reduced picture are held. Gray pictures stay gray (Grayscale8),
// others become RGB888; alpha is dropped, 16-bit samples scaled to 8.
// Throws FileError (unusable) naming `path`: an interlaced PNG (whose rows
// come only after all passes) and a damaged one are refused.
QImage ReadPngReduced(QIODevice& device, const std::string& path, int64_t max_pixels);

}  // namespace morvane::platform
