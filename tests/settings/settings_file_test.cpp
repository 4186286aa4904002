/*
 * Checks how receiver settings are saved to and loaded from a small text file holding contrast,
 * brightness and sync threshold. Each test gets its own temporary directory from the fixture, puts
 * raw bytes there or calls SaveSettings, and then compares the loaded values or what lies on disk.
 * Loads begin from kStart, so a field the reader did not touch is told apart from one it reset to
 * a default. Some tests change state of the whole process (locale, working directory, file size
 * limit, signal handling) and put it back before checking results, so a failed check cannot carry
 * that state into the next test.
 */
#include "rx/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/settings_store.h"
#include "support/comma_locale.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using platform::LoadSettings;
using platform::SaveSettings;

// A private directory per test, removed afterwards.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "morvane-settings-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer itself, so the string must be writable and is
    // copied to dir_ only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "settings.txt").string();
  }
  void TearDown() override {
    std::error_code ignored;
    // Entries cannot be removed from a directory without write permission, so the owner's access
    // comes back first in case a test ended early. Errors go to the ignored code because a throw
    // here would hide the test's own result.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  void Write(const std::string& content) const {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the caller loads it. A zero byte inside the string is written too, since the string's
    // length counts and not a terminator.
    std::ofstream(path_, std::ios::binary) << content;
  }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    // A missing file and an empty one both come back as an empty string.
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    // The iterator gives names in no set order and does not enter subdirectories, so a test that
    // expects several entries has to sort them.
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    return names;
  }

  fs::path dir_;
  // SetUp only builds this name. Nothing exists there until a test or SaveSettings creates it.
  std::string path_;
};

// Start values unlike the defaults, so that "unchanged" shows.
constexpr ReceiverSettings kStart{.contrast = -7, .brightness = -8, .sync_threshold = 0.25f};

// The expected value lists all three fields, so a field that is not read must repeat the number
// from kStart.
struct LoadCase {
  const char* name;
  std::optional<std::string> content;  // no file when empty
  ReceiverSettings expected;
};

// Nothing after the first mismatch is used: "400\nabc\n1" sets contrast to 400 and leaves -8 and
// 0.25, and the 1 is not taken as the threshold. In "12.7" the 12 is a complete contrast, and the
// ".7" left over then fails as brightness.
TEST_F(SettingsFile, ReadsTheFieldsUpToTheFirstThatDoesNotMatch) {
  // These runs make a single field over 20000 characters long. In "0." + zeros + "15e20001" the
  // exponent moves the point 20001 places to the right and gives 1.5, so neither the digits nor
  // the exponent may be cut short.
  const std::string zeros(20000, '0');
  const LoadCase cases[] = {
      {"no file", std::nullopt, kStart},
      {"as written", "350\n130\n10.000000", {350, 130, 10.0f}},
      {"two fields", "400\n140", {400, 140, 0.25f}},
      {"fraction in the first", "12.7", {12, -8, 0.25f}},
      {"fraction in the first, more after", "12.7\n5\n6", {12, -8, 0.25f}},
      {"one line", "400 140 12.5", {400, 140, 12.5f}},
      {"no space needed after a field", "400\n140\n-3.5abc", {400, 140, -3.5f}},
      {"white space of all kinds", " \t\r\n400\r\n\n\v\f 140\r\n\t+2.5e1 \n", {400, 140, 25.0f}},
      {"empty", "", kStart},
      {"only white space", " \n\t", kStart},
      {"leading letter", "x400\n140\n1", kStart},
      {"letter second", "400\nabc\n1", {400, -8, 0.25f}},
      {"letter third", "400\n140\nnope", {400, 140, 0.25f}},
      {"a zero byte is no white space", std::string("400\n\0\n140", 8), {400, -8, 0.25f}},
      {"negative values", "-5\n-6\n-2", {-5, -6, -2.0f}},
      {"sign without digits", "-\n1\n2", kStart},
      {"space after the sign", "- 5\n1\n2", kStart},
      {"plus sign", "+5\n+6\n+.5", {5, 6, 0.5f}},
      {"bare point", "1\n2\n.", {1, 2, 0.25f}},
      {"trailing point", "1\n2\n7.", {1, 2, 7.0f}},
      {"exponent", "1\n2\n-1.5E-2", {1, 2, -0.015f}},
      {"exponent without digits", "1\n2\n3e", {1, 2, 3.0f}},
      {"exponent sign without digits", "1\n2\n3e+x", {1, 2, 3.0f}},
      {"decimal only, no hex", "1\n2\n0x10", {1, 2, 0.0f}},
      {"infinity is not a decimal number", "1\n2\ninf", {1, 2, 0.25f}},
      {"nan is not a decimal number", "1\n2\nnan", {1, 2, 0.25f}},
      {"32-bit limits", "2147483647\n-2147483648\n1", {2147483647, -2147483648, 1.0f}},
      {"just above the range", "2147483648\n5\n1", kStart},
      {"just below the range", "1\n-2147483649\n3", {1, -8, 0.25f}},
      {"far above the range", "99999999999999999999\n5\n1", kStart},
      {"far above the range, second", "1\n-99999999999999999999\n1", {1, -8, 0.25f}},
      {"a large third field is just a number", "1\n2\n99999999999999999999", {1, 2, 1e20f}},
      {"leading zeros", zeros + "400\n" + zeros + "140\n" + zeros + "1.5", {400, 140, 1.5f}},
      {"many fraction zeros", "1\n2\n0." + zeros + "15e20001", {1, 2, 1.5f}},
      {"beyond the float range", "1\n2\n1e39", {1, 2, std::numeric_limits<float>::infinity()}},
      {"huge exponent", "1\n2\n-1e99999999999999999999",
       {1, 2, -std::numeric_limits<float>::infinity()}},
      {"long digit run", "1\n2\n1" + zeros, {1, 2, std::numeric_limits<float>::infinity()}},
      {"below the float range", "1\n2\n1e-46", {1, 2, 0.0f}},
      {"smallest float", "1\n2\n1.4e-45", {1, 2, std::numeric_limits<float>::denorm_min()}},
      {"largest float", "1\n2\n3.4028234e38", {1, 2, std::numeric_limits<float>::max()}},
      // 2^24 + 1 lies halfway between two floats; far-off digits decide.
      {"halfway, rounds to even", "1\n2\n16777217.0", {1, 2, 16777216.0f}},
      {"just above halfway", "1\n2\n16777217." + zeros + "1", {1, 2, 16777218.0f}},
      {"nearest float", "1\n2\n0.1", {1, 2, 0.1f}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the file of the previous row would still be there, and a row without content
    // would load it.
    fs::remove(path_);
    if (c.content) Write(*c.content);
    ReceiverSettings settings = kStart;
    LoadSettings(settings, path_);
    EXPECT_EQ(settings.contrast, c.expected.contrast);
    EXPECT_EQ(settings.brightness, c.expected.brightness);
    // The comparison is exact, because the rounding rows differ by a single float step, such as
    // 16777216 against 16777218. Infinity equals itself, and no row expects a NaN, which would
    // never compare equal.
    EXPECT_EQ(settings.sync_threshold, c.expected.sync_threshold);
    if (!c.content) continue;
    // The same bytes from memory read the same.
    ReceiverSettings parsed = kStart;
    ParseSettings(parsed, *c.content);
    EXPECT_EQ(parsed.contrast, c.expected.contrast);
    EXPECT_EQ(parsed.brightness, c.expected.brightness);
    EXPECT_EQ(parsed.sync_threshold, c.expected.sync_threshold);
  }
}

TEST_F(SettingsFile, NegativeZeroKeepsItsSign) {
  Write("1\n2\n-0");
  ReceiverSettings settings = kStart;
  LoadSettings(settings, path_);
  // Negative zero equals 0.0f, so this check would pass with the sign lost; the signbit check
  // below is the one that notices.
  EXPECT_EQ(settings.sync_threshold, 0.0f);
  EXPECT_TRUE(std::signbit(settings.sync_threshold));
}

TEST_F(SettingsFile, ADirectoryInPlaceOfTheFileChangesNothing) {
  fs::create_directory(path_);
  ReceiverSettings settings = kStart;
  LoadSettings(settings, path_);
  EXPECT_EQ(settings, kStart);
}

// What the reading met, for a tool that tells the user; a FIFO or device
// in the file's place is not even opened, so nothing waits for a writer.
TEST_F(SettingsFile, ReportsWhatTheReadingMet) {
  using Problem = SettingsReport::Problem;
  struct Case {
    const char* name;
    std::optional<std::string> content;  // "FIFO", "folder", "device"; no file when empty
    Problem problem;
    int fields_read;
    int line = 0;  // where a bad field was met
  };
  // A threshold of 1e39 still counts as the third field read. Its row differs from a good file
  // only in the problem reported, not in the count or the line.
  const Case cases[] = {
      {"no file", std::nullopt, Problem::missing, 0},
      {"whole", "350\n130\n10", Problem::none, 3},
      {"empty", "", Problem::bad_field, 0, 1},
      {"bad contrast", "x\n130\n10", Problem::bad_field, 0, 1},
      {"bad brightness", "350\nx\n10", Problem::bad_field, 1, 2},
      {"bad brightness after blank lines", "350\n\n\n  x\n10", Problem::bad_field, 1, 4},
      {"bad threshold on the first line", "350 130 x\n", Problem::bad_field, 2, 1},
      {"no threshold", "350\n130", Problem::bad_field, 2, 2},
      {"no threshold after the last line end", "350\n130\n", Problem::bad_field, 2, 3},
      {"threshold beyond the float range", "350\n130\n1e39", Problem::infinite_threshold, 3},
      {"a FIFO", "FIFO", Problem::not_regular, 0},
      {"a folder", "folder", Problem::not_regular, 0},
      {"a link to a device", "device", Problem::not_regular, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row may have left a folder, FIFO or link here. Of a link only the link itself
    // is removed, not the device it points to.
    fs::remove_all(path_);
    // An optional without a value is unequal to any string, so the row without a file passes
    // through all the branches and creates nothing.
    if (c.content == "FIFO")
      ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    else if (c.content == "folder")
      fs::create_directory(path_);
    else if (c.content == "device")
      fs::create_symlink("/dev/zero", path_);
    else if (c.content)
      Write(*c.content);
    ReceiverSettings settings = kStart;
    const SettingsReport report = LoadSettings(settings, path_);
    EXPECT_EQ(report.problem, c.problem);
    EXPECT_EQ(report.fields_read, c.fields_read);
    EXPECT_EQ(report.line, c.line);
    if (c.fields_read == 0) {
      EXPECT_EQ(settings, kStart);
    }
  }
}

// A link is written through to its file; what is not a regular file is
// left alone, and saving to a FIFO does not wait for a reader.
TEST_F(SettingsFile, SavingFollowsLinksAndLeavesOtherFilesAlone) {
  fs::create_directory(dir_ / "real");
  // The target is relative to the link's own directory and does not exist yet, so the save has to
  // create real/kept.txt through a dangling link.
  fs::create_symlink("real/kept.txt", path_);
  SaveSettings({1, 2, 3.0f}, path_);
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Read(), "1\n2\n3.000000");
  std::vector<std::string> entries = Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"real", "settings.txt"}));
  EXPECT_EQ(fs::directory_iterator(dir_ / "real")->path().filename(), "kept.txt");

  // This removes the link only, which frees the name for the FIFO.
  fs::remove(path_);
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  SaveSettings({1, 2, 3.0f}, path_);
  EXPECT_TRUE(fs::is_fifo(path_));
}

TEST_F(SettingsFile, WritesThreeLinesWithoutAFinalLineBreak) {
  const float inf = std::numeric_limits<float>::infinity();
  // Six decimals are written whatever the size of the number, so 1e-7 becomes 0.000000 and is
  // lost, while 3.0e38f prints every digit of the float nearest to it. All rows share one file, so
  // a shorter text must also fully replace a longer one before it.
  const struct {
    ReceiverSettings settings;
    const char* text;
  } cases[] = {
      {ReceiverSettings{}, "350\n130\n10.000000"},
      {{-1, -2, -2.0f}, "-1\n-2\n-2.000000"},
      {{2147483647, -2147483648, 0.1f}, "2147483647\n-2147483648\n0.100000"},
      {{0, 0, 1e-7f}, "0\n0\n0.000000"},
      {{0, 0, 3.0e38f}, "0\n0\n300000000549775575777803994281145270272.000000"},
      // What printf writes; reading them back leaves the threshold as it was.
      {{0, 0, inf}, "0\n0\ninf"},
      {{0, 0, -inf}, "0\n0\n-inf"},
      {{0, 0, std::numeric_limits<float>::quiet_NaN()}, "0\n0\nnan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SaveSettings(c.settings, path_);
    EXPECT_EQ(Read(), c.text);
  }
}

// The file must not follow the process locale.
TEST_F(SettingsFile, UsesAPointWhateverTheLocale) {
  // Lying inside dir_, a locale built here is removed by TearDown.
  const fs::path scratch = dir_ / "locale";
  fs::create_directory(scratch);
  if (!testing::UseCommaLocale(scratch)) {
    // The attempt may have switched the locale before it failed, so it is undone before skipping.
    testing::UseClassicLocale();
    GTEST_SKIP() << "no locale with a decimal comma";
  }
  Write("1\n2\n3.75");
  ReceiverSettings settings = kStart;
  // With a decimal comma in force, a reader that followed the locale would stop at the point and
  // take 3.75 as 3, and a writer would put out 2,500000.
  LoadSettings(settings, path_);
  SaveSettings({1, 2, 2.5f}, path_);
  const std::string saved = Read();
  testing::UseClassicLocale();
  EXPECT_EQ(saved, "1\n2\n2.500000");
  EXPECT_EQ(settings, (ReceiverSettings{1, 2, 3.75f}));
}

TEST_F(SettingsFile, SavedValuesReadBackUnchanged) {
  // These thresholds are exact in six decimals, which a value like 1e-7 is not. 1048576.25 is 2^20
  // + 1/4 and needs 23 of a float's 24 significant bits.
  for (const ReceiverSettings& values : {ReceiverSettings{}, ReceiverSettings{-350, -130, -2.0f},
                                         ReceiverSettings{2147483647, -2147483648, 12.5f},
                                         ReceiverSettings{15, 5, 1048576.25f}}) {
    SaveSettings(values, path_);
    ReceiverSettings read = kStart;
    LoadSettings(read, path_);
    EXPECT_EQ(read, values);
  }
}

TEST_F(SettingsFile, SavingReplacesTheWholeFileAndLeavesNothingBeside) {
  // The old text is longer than the new one, so writing over it without cutting it off would leave
  // a tail.
  Write("123456789\n987654321\n12345.678900 and a long tail that must go\n\n\n");
  ::chmod(path_.c_str(), 0640);
  SaveSettings(ReceiverSettings{}, path_);
  EXPECT_EQ(Read(), "350\n130\n10.000000");
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.txt"});
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the old permissions stay";
}

TEST_F(SettingsFile, DefaultPathIsTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  SaveSettings({1, 2, 3.0f});
  ReceiverSettings read = kStart;
  LoadSettings(read);
  fs::current_path(before);
  // Read goes through path_, so this also shows that the default file name is settings.txt.
  EXPECT_EQ(Read(), "1\n2\n3.000000");
  EXPECT_EQ(read, (ReceiverSettings{1, 2, 3.0f}));
}

TEST_F(SettingsFile, AFailedSaveLosesNothing) {
  const std::string old = "400\n140\n12.000000";

  // The file's directory does not exist.
  SaveSettings(ReceiverSettings{}, (dir_ / "missing" / "settings.txt").string());
  // Saving must not create missing parent directories.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));

  // A directory stands where the file should be.
  fs::create_directory(path_);
  // A file inside shows that the directory was not emptied or replaced by a new one.
  fs::path inside = fs::path(path_) / "keep";
  std::ofstream(inside) << "x";
  SaveSettings(ReceiverSettings{}, path_);
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_TRUE(fs::exists(inside));
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.txt"});
  fs::remove_all(path_);

  // The disk fills up in the middle of the write: the old file stays whole.
  Write(old);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered; a process without privileges may raise that again up to the
  // hard limit, but could not restore a lowered hard limit.
  struct rlimit small = saved;
  // The text to save is 17 bytes long, so writing can stop after 5 of them.
  small.rlim_cur = 5;
  // By default SIGXFSZ ends the process. When it is ignored, the write past the limit fails with
  // an error that the save has to handle.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  SaveSettings(ReceiverSettings{}, path_);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.txt"});
}

TEST_F(SettingsFile, AReadOnlyDirectoryLosesNothing) {
  // Permission bits do not hold root back, so the save would succeed and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  const std::string old = "400\n140\n12.000000";
  Write(old);
  // Names can still be looked up and files read, but no entry can be created, renamed or removed.
  // The old text is expected to stay, so a save must not fall back to writing over the file in
  // place.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  SaveSettings(ReceiverSettings{}, path_);
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.txt"});
}

}  // namespace
}  // namespace morvane
