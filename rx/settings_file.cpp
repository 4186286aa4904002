#include "rx/settings_file.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace morvane {
namespace {

// ---- reading ------------------------------------------------------------

// The bytes of a settings file one at a time, from whoever reads them or
// from memory; the fields are parsed as they stream past, so a file of
// any length needs no more memory.
class ByteReader {
 public:
  explicit ByteReader(const std::function<int()>& next) : next_(&next) { Advance(); }
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) { Advance(); }
  int peek() const { return current_; }
  void Advance() {
    if (next_ != nullptr) {
      current_ = (*next_)();
    } else if (at_ < bytes_.size()) {
      current_ = static_cast<unsigned char>(bytes_[at_++]);
    } else {
      current_ = EOF;
    }
  }

 private:
  const std::function<int()>* next_ = nullptr;
  std::string_view bytes_;
  size_t at_ = 0;
  int current_;
};

bool IsSpace(int c) {  // the C locale's white space
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

void SkipSpace(ByteReader& in) {
  while (IsSpace(in.peek())) in.Advance();
}

// Optional white space, optional sign, at least one digit. A value outside
// the 32-bit range is a field that does not match.
bool ReadInteger(ByteReader& in, int32_t& out) {
  SkipSpace(in);
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') {
    negative = in.peek() == '-';
    in.Advance();
  }
  if (!IsDigit(in.peek())) return false;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  while (IsDigit(in.peek())) {
    magnitude = magnitude * 10 + (in.peek() - '0');
    if (magnitude > kLimit) return false;
    in.Advance();
  }
  if (!negative && magnitude == kLimit) return false;
  out = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

// The significant digits of a decimal number, kept up to a length that
// decides the rounding of any float; the digits beyond it only matter as
// "some of them were not zero".
constexpr size_t kKeptDigits = 800;
constexpr int64_t kExponentCap = 1'000'000'000;  // far beyond any float

int64_t Saturate(int64_t value) {
  return value > kExponentCap ? kExponentCap : value < -kExponentCap ? -kExponentCap : value;
}

// Optional white space, then a decimal number with optional sign, fraction
// and exponent; stored as the nearest float.
bool ReadDecimal(ByteReader& in, float& out) {
  SkipSpace(in);
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') {
    negative = in.peek() == '-';
    in.Advance();
  }
  char digits[kKeptDigits + 1];
  size_t kept = 0;
  bool dropped_nonzero = false;
  bool any_digit = false;
  // value = 0.d1d2d3... x 10^point
  int64_t point = 0;
  auto take = [&](int c, bool before_point) {
    any_digit = true;
    if (kept == 0 && c == '0') {
      if (!before_point) point = Saturate(point - 1);
      return;
    }
    if (before_point) point = Saturate(point + 1);
    if (kept < kKeptDigits) {
      digits[kept++] = static_cast<char>(c);
    } else if (c != '0') {
      dropped_nonzero = true;
    }
  };
  while (IsDigit(in.peek())) {
    take(in.peek(), true);
    in.Advance();
  }
  if (in.peek() == '.') {
    in.Advance();
    while (IsDigit(in.peek())) {
      take(in.peek(), false);
      in.Advance();
    }
  }
  if (!any_digit) return false;

  // An 'e' counts only when digits follow it (with an optional sign).
  // The reader cannot step back, so a bare "e" or "e+" is simply consumed;
  // nothing is read after this field anyway.
  int64_t exponent = 0;
  if (in.peek() == 'e' || in.peek() == 'E') {
    in.Advance();
    bool exponent_negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
      exponent_negative = in.peek() == '-';
      in.Advance();
    }
    while (IsDigit(in.peek())) {
      exponent = Saturate(exponent * 10 + (in.peek() - '0'));
      in.Advance();
    }
    if (exponent_negative) exponent = -exponent;
  }

  float magnitude = 0.0f;
  if (kept > 0) {
    if (dropped_nonzero) digits[kept++] = '1';  // sticky: just above the kept digits
    // "d1d2...dn" x 10^(point + exponent - n)
    const int64_t scale = Saturate(point + exponent) - static_cast<int64_t>(kept);
    char text[kKeptDigits + 32];
    size_t length = 0;
    for (size_t i = 0; i < kept; ++i) text[length++] = digits[i];
    text[length++] = 'e';
    const auto [end, ec] = std::to_chars(text + length, text + sizeof text, scale);
    if (ec != std::errc()) return false;
    length = static_cast<size_t>(end - text);
    const auto result = std::from_chars(text, text + length, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
      // Beyond the float range: the nearest float is infinity for a huge
      // value and zero for a tiny one.
      magnitude = Saturate(point + exponent) > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (result.ec != std::errc()) {
      return false;
    }
  }
  out = negative ? -magnitude : magnitude;
  return true;
}

int ReadFields(ByteReader& in, ReceiverSettings& settings) {
  if (!ReadInteger(in, settings.contrast)) return 0;
  if (!ReadInteger(in, settings.brightness)) return 1;
  return ReadDecimal(in, settings.sync_threshold) ? 3 : 2;
}

// ---- writing ------------------------------------------------------------

template <typename... Format>
void AppendNumber(std::string& text, Format... format) {
  // Wide enough for any int and for the widest float in fixed notation
  // with six decimals (47 characters).
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, format...);
  if (ec == std::errc()) text.append(buffer, end);
}

}  // namespace

std::string FormatSettings(const ReceiverSettings& settings) {
  std::string text;
  AppendNumber(text, settings.contrast);
  text += '\n';
  AppendNumber(text, settings.brightness);
  text += '\n';
  AppendNumber(text, static_cast<double>(settings.sync_threshold), std::chars_format::fixed, 6);
  return text;
}


int ReadSettingsFields(ReceiverSettings& settings, const std::function<int()>& next_byte) {
  ByteReader in(next_byte);
  return ReadFields(in, settings);
}

void ParseSettings(ReceiverSettings& settings, std::string_view bytes) {
  ByteReader in(bytes);
  ReadFields(in, settings);
}

SettingsReport ReportOfFields(int fields_read, const ReceiverSettings& settings) {
  SettingsReport report;
  report.fields_read = fields_read;
  if (fields_read < 3)
    report.problem = SettingsReport::Problem::bad_field;
  else if (std::isinf(settings.sync_threshold))
    report.problem = SettingsReport::Problem::infinite_threshold;
  return report;
}

}  // namespace morvane
