// The settings reader against the C library's own reading of "%d %d %f":
// any input reads to the same values, or differs only where the reader
// refuses on purpose (a number beyond the 32-bit range, hexadecimal,
// "inf" and "nan").
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "rx/settings_file.h"

namespace {

using morvane::ReceiverSettings;

constexpr ReceiverSettings kStart{.contrast = -7, .brightness = -8, .sync_threshold = 0.25f};

bool IsSpace(char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ReadInteger(const char*& p, int32_t& out) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(p, &end, 10);
  if (end == p) return false;
  p = end;
  if (errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(value);
  return true;
}

// The length of the decimal number at `p` (sign, digits, point, exponent
// only with digits), 0 when there is none.
size_t DecimalLength(const char* p) {
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  const char* digits = q;
  while (IsDigit(*q)) ++q;
  bool any = q > digits;
  if (*q == '.') {
    ++q;
    const char* fraction = q;
    while (IsDigit(*q)) ++q;
    any = any || q > fraction;
  }
  if (!any) return 0;
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '+' || *e == '-') ++e;
    if (IsDigit(*e)) {
      while (IsDigit(*e)) ++e;
      q = e;
    }
  }
  return static_cast<size_t>(q - p);
}

// False when strtof reads something the settings reader does not.
bool ReadDecimal(const char* p, float& out) {
  while (IsSpace(*p)) ++p;
  const size_t length = DecimalLength(p);
  char* end = nullptr;
  const float value = std::strtof(p, &end);
  if (static_cast<size_t>(end - p) != length) return false;
  if (length > 0) out = value;
  return true;
}

bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ReceiverSettings read = kStart;
  morvane::ParseSettings(read, text);

  // A zero byte ends the C string where it ends the fields.
  ReceiverSettings expected = kStart;
  const char* p = text.c_str();
  bool compare_third = true;
  if (ReadInteger(p, expected.contrast) && ReadInteger(p, expected.brightness))
    compare_third = ReadDecimal(p, expected.sync_threshold);
  if (read.contrast != expected.contrast || read.brightness != expected.brightness ||
      (compare_third && !Same(read.sync_threshold, expected.sync_threshold)))
    std::abort();
  return 0;
}
