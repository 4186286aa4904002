// Option values read the same whatever the process locale: the desktop
// program takes it from the environment, and a Russian or German one writes
// "10,5".
#include "frontend/options.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "frontend/errors.h"
#include "support/comma_locale.h"
#include "support/temp_dir.h"

namespace morvane::frontend {
namespace {

// The value read, or the message of the refusal.
struct Outcome {
  // Stays 0 on a refusal, so it means something only while refusal is empty.
  double value = 0;
  std::string refusal;
};

// Catches UsageError alone; any other exception escapes and fails the test. An integer in [-20,
// 20] converts to double exactly, so both parsers share one Outcome.
template <typename Parse>
Outcome Try(Parse parse) {
  try {
    return {static_cast<double>(parse()), ""};
  } catch (const UsageError& e) {
    return {0, e.what()};
  }
}

// "= 10.5", shortest and with a point in any locale, or the refusal.
std::string Text(const Outcome& outcome) {
  if (!outcome.refusal.empty()) return outcome.refusal;
  char buffer[32];
  // to_chars ignores the locale, so the expected strings hold under a decimal comma too. It writes
  // no terminator, hence the string built from the two pointers; 32 characters hold the shortest
  // form of any double.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, outcome.value).ptr;
  return "= " + std::string(buffer, end);
}

struct Case {
  std::string text;
  std::string number;   // ParseNumber(text) in [0.5, 12.5]
  std::string integer;  // ParseInteger(text) in [-20, 20]
};

Outcome Number(const Case& c) { return Try([&] { return ParseNumber("--x", c.text, 0.5, 12.5); }); }
Outcome Integer(const Case& c) { return Try([&] { return ParseInteger("--x", c.text, -20, 20); }); }

// A refusal quotes text that does not parse and leaves an out-of-range number bare. So 1e999 is
// out of range as a number, but quoted as an integer, where an exponent is not accepted. -7 parses
// both ways and fails only the lower limit of 0.5.
const std::vector<Case> kCases = {
    {"10.5", "= 10.5", "--x: '10.5' is not a whole number (from -20 to 20)"},
    {"10,5", "--x: '10,5' is not a number (from 0.5 to 12.5)",
     "--x: '10,5' is not a whole number (from -20 to 20)"},
    {"1,000", "--x: '1,000' is not a number (from 0.5 to 12.5)",
     "--x: '1,000' is not a whole number (from -20 to 20)"},
    {"+2.25e0", "= 2.25", "--x: '+2.25e0' is not a whole number (from -20 to 20)"},
    {".75", "= 0.75", "--x: '.75' is not a whole number (from -20 to 20)"},
    {"12", "= 12", "= 12"},
    {"+7", "= 7", "= 7"},
    {"-7", "--x: -7 is out of range (from 0.5 to 12.5)", "= -7"},
    {"+-7", "--x: '+-7' is not a number (from 0.5 to 12.5)",
     "--x: '+-7' is not a whole number (from -20 to 20)"},
    {"+", "--x: '+' is not a number (from 0.5 to 12.5)",
     "--x: '+' is not a whole number (from -20 to 20)"},
    {"", "--x: '' is not a number (from 0.5 to 12.5)",
     "--x: '' is not a whole number (from -20 to 20)"},
    {" 5", "--x: ' 5' is not a number (from 0.5 to 12.5)",
     "--x: ' 5' is not a whole number (from -20 to 20)"},
    {"1e999", "--x: 1e999 is out of range (from 0.5 to 12.5)",
     "--x: '1e999' is not a whole number (from -20 to 20)"},
    {"99999999999999999999", "--x: 99999999999999999999 is out of range (from 0.5 to 12.5)",
     "--x: 99999999999999999999 is out of range (from -20 to 20)"},
};

void ExpectCases() {
  for (const Case& c : kCases) {
    // The quotes keep the empty text and the leading space of ' 5' visible in a failure.
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(Text(Number(c)), c.number);
    EXPECT_EQ(Text(Integer(c)), c.integer);
  }
}

TEST(Options, NumbersReadWithAPointInTheCLocale) { ExpectCases(); }

TEST(Options, NumbersReadWithAPointUnderACommaLocale) {
  testing::TempDir scratch;
  if (!testing::UseCommaLocale(scratch.path)) {
    // GTEST_SKIP returns from the test, so the classic locale has to be back before it.
    testing::UseClassicLocale();
    GTEST_SKIP() << "no locale with a decimal comma";
  }
  ExpectCases();
  // The locale belongs to the whole process and would carry over into later tests. The EXPECT
  // checks do not return early, so a mismatch still reaches this line.
  testing::UseClassicLocale();
}

}  // namespace
}  // namespace morvane::frontend
