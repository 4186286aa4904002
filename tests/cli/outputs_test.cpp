// What decode and encode write: frame pictures, the frame-end log, the
// settings they take, standard input and output, channels.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <sstream>
#include <set>

#include "cli_test_support.h"
#include "common/version.h"

namespace morvane::testing {
namespace {

struct LogLine {
  long frame, sample;
  std::string cause, file;  // file empty for null
};

std::vector<LogLine> ParseLog(const std::string& text) {
  std::vector<LogLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    LogLine parsed;
    char cause[16] = "", file[64] = "";
    int fields = std::sscanf(line.c_str(),
                             "{\"frame\": %ld, \"sample\": %ld, \"cause\": \"%15[a-z]\", \"file\": %63[^}]",
                             &parsed.frame, &parsed.sample, cause, file);
    parsed.cause = cause;
    std::string file_field = file;
    if (file_field.size() > 2 && file_field.front() == '"' && file_field.back() == '"')
      parsed.file = file_field.substr(1, file_field.size() - 2);
    // Exactly one JSON object, written the one way.
    std::string rebuilt = "{\"frame\": " + std::to_string(parsed.frame) +
                          ", \"sample\": " + std::to_string(parsed.sample) + ", \"cause\": \"" +
                          parsed.cause + "\", \"file\": " + file_field + "}";
    EXPECT_EQ(fields, 4) << line;
    EXPECT_EQ(rebuilt, line);
    EXPECT_TRUE(parsed.cause == "sync" || parsed.cause == "count") << line;
    EXPECT_TRUE(file_field == "null" || !parsed.file.empty()) << line;
    lines.push_back(parsed);
  }
  return lines;
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class DecodeOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    SaveGray(dir / "grid.png", GridPicture());
    ASSERT_EQ(Cli({"encode", dir / "grid.png", "-o", dir / "grid.wav", "--frames", "6"}).exit_code,
              0);
  }
  TempDir dir;
};

TEST_F(DecodeOutputs, LogNamesEveryFrameEndAndTheFramesWrittenForIt) {
  ToolRun run = Cli({"decode", dir / "grid.wav", "--frames-dir", dir / "frames", "--log",
                     dir / "log.jsonl", "-o", dir / "last.ppm"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<LogLine> log = ParseLog(ReadText(dir / "log.jsonl"));
  ASSERT_GE(log.size(), 7u);
  // The receiver starts with a count that ends a frame at the first sample.
  EXPECT_EQ(log[0].frame, 1);
  EXPECT_EQ(log[0].sample, 0);
  EXPECT_EQ(log[0].cause, "count");
  EXPECT_EQ(log[0].file, "");

  std::set<std::string> named;
  std::set<std::string> causes;
  std::string last_file;
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].frame, static_cast<long>(i + 1));
    if (i > 0) {
      EXPECT_GE(log[i].sample, log[i - 1].sample);
    }
    EXPECT_LT(log[i].sample, 6 * 7920 + 132);
    causes.insert(log[i].cause);
    if (log[i].file.empty()) continue;
    char expected[32];
    std::snprintf(expected, sizeof expected, "frame-%04ld.png", log[i].frame);
    EXPECT_EQ(log[i].file, expected);
    // A new file only when the picture changed.
    if (!last_file.empty()) {
      EXPECT_NE(LoadGray(dir / ("frames/" + log[i].file)), LoadGray(dir / ("frames/" + last_file)));
    }
    named.insert(log[i].file);
    last_file = log[i].file;
  }
  EXPECT_EQ(causes, (std::set<std::string>{"sync", "count"}));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "frames"))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), named);
  ASSERT_FALSE(last_file.empty());
  // The last frame end shows the last picture written.
  EXPECT_EQ(LoadGray(dir / "last.ppm"), LoadGray(dir / ("frames/" + last_file)));
  ExpectGridReceived(LoadGray(dir / "last.ppm"), 12);
}

TEST_F(DecodeOutputs, EnhancedReceiverLogsTheExactReceiversFrameEndsAndPicture) {
  ASSERT_EQ(Cli({"decode", dir / "grid.wav", "--log", dir / "exact.jsonl", "-o", dir / "exact.png"})
                .exit_code,
            0);
  for (const char* average : {"1", "4"}) {
    SCOPED_TRACE(average);
    ToolRun run = Cli({"decode", dir / "grid.wav", "--receiver", "enhanced", "--average", average,
                       "--log", dir / "enhanced.jsonl", "-o", dir / "enhanced.png"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ExpectGridReceived(LoadGray(dir / "enhanced.png"), 12);
    // Frame for frame the same causes within a few samples, once the
    // exact receiver's line phase has settled (three frames), up to the
    // end of the signal (where the exact one takes the dying tone for a
    // sync line).
    std::vector<LogLine> exact = ParseLog(ReadText(dir / "exact.jsonl"));
    std::vector<LogLine> enhanced = ParseLog(ReadText(dir / "enhanced.jsonl"));
    std::erase_if(exact, [](const LogLine& l) { return l.sample > 6 * 7920 + 40; });
    std::erase_if(exact, [](const LogLine& l) { return l.cause == "sync" && l.sample > 6 * 7920; });
    ASSERT_EQ(enhanced.size(), exact.size());
    for (size_t i = 0; i < exact.size(); ++i) {
      EXPECT_EQ(enhanced[i].cause, exact[i].cause) << i;
      if (exact[i].sample > 3 * 7920) {
        EXPECT_NEAR(enhanced[i].sample, exact[i].sample, 4) << i;
      }
    }
  }
}

TEST_F(DecodeOutputs, LogToStandardOutputIsTheSameAsToAFile) {
  ASSERT_EQ(Cli({"decode", dir / "grid.wav", "--log", dir / "log.jsonl"}).exit_code, 0);
  ToolRun run = Cli({"decode", dir / "grid.wav", "--log", "-"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, ReadText(dir / "log.jsonl"));
  EXPECT_FALSE(run.out.empty());
}

TEST_F(DecodeOutputs, FramesFolderIsCreatedButNeverOverwritten) {
  ASSERT_EQ(Cli({"decode", dir / "grid.wav", "--frames-dir", dir / "a/b"}).exit_code, 0);
  EXPECT_FALSE(std::filesystem::is_empty(dir / "a/b"));

  std::filesystem::create_directory(dir / "old");
  WriteBytes(dir / "old/frame-0003.png", {'k', 'e', 'e', 'p'});
  ToolRun run = Cli({"decode", dir / "grid.wav", "--frames-dir", dir / "old", "-o", dir / "x.png"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find(dir / "old"), std::string::npos) << run.err;
  EXPECT_EQ(ReadText(dir / "old/frame-0003.png"), "keep");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "old"), {}), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));

  // Other files in the folder are no reason to refuse it.
  std::filesystem::create_directory(dir / "notes");
  WriteBytes(dir / "notes/readme.txt", {'x'});
  EXPECT_EQ(Cli({"decode", dir / "grid.wav", "--frames-dir", dir / "notes"}).exit_code, 0);
}

TEST_F(DecodeOutputs, SettingsComeFromTheWorkingFolderAFileOrTheOptions) {
  auto decode = [&](const std::vector<std::string>& extra, const std::string& cwd) {
    std::vector<std::string> args = {"decode", dir / "grid.wav", "-o", dir / "out.ppm"};
    args.insert(args.end(), extra.begin(), extra.end());
    ToolOptions options;
    options.cwd = cwd;
    ToolRun run = Cli(args, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return ReadBytes(dir / "out.ppm");
  };
  std::filesystem::create_directory(dir / "plain");
  std::filesystem::create_directory(dir / "tuned");
  WriteBytes(dir / "tuned/settings.txt", {'3', '5', '0', '\n', '1', '4', '0', '\n', '1', '0'});

  std::vector<uint8_t> defaults = decode({}, dir / "plain");
  std::vector<uint8_t> tuned = decode({}, dir / "tuned");
  EXPECT_NE(tuned, defaults);
  // Brightness 140 instead of 130: 10 levels lighter.
  Gray light = LoadGray(dir / "out.ppm");
  decode({}, dir / "plain");
  Gray normal = LoadGray(dir / "out.ppm");
  int row = ReceivedRow(20), column = ReceivedColumn(30);
  EXPECT_NEAR(light[row * 160 + column] - normal[row * 160 + column], 10, 3);

  EXPECT_EQ(decode({"--settings", dir / "tuned/settings.txt"}, dir / "plain"), tuned);
  EXPECT_EQ(decode({"--brightness", "130"}, dir / "tuned"), defaults);
  EXPECT_EQ(decode({"--brightness", "140"}, dir / "plain"), tuned);
  EXPECT_NE(decode({"--contrast", "300"}, dir / "plain"), defaults);
  EXPECT_NE(decode({"--sync-threshold", "-50"}, dir / "plain"), defaults);
}

bool IsFrameName(const std::string& name) {
  return name.rfind("frame-", 0) == 0 && name.size() == 14 && name.substr(10) == ".png";
}

// The frames folder is made first, so the other outputs may lie in it.
TEST_F(DecodeOutputs, OtherOutputsMayLieInANewFramesFolder) {
  ToolRun run = Cli({"decode", dir / "grid.wav", "--frames-dir", dir / "out", "-o",
                     dir / "out/received.png", "--log", dir / "out/log.jsonl"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out/received.png"));
  EXPECT_FALSE(ParseLog(ReadText(dir / "out/log.jsonl")).empty());
  const std::vector<std::string> names = NamesIn(dir / "out");
  EXPECT_GT(std::count_if(names.begin(), names.end(), IsFrameName), 0);
}

// What is not a new or regular file is written as a Unix tool would: a
// device and a FIFO straight into, a link through to its file, an old
// file keeping its mode. Each gets the log a plain file gets.
TEST_F(DecodeOutputs, OutputsThatAreNotPlainFilesAreWrittenThrough) {
  ASSERT_EQ(Cli({"decode", dir / "grid.wav", "--log", dir / "plain.jsonl"}).exit_code, 0);
  const std::string log = ReadText(dir / "plain.jsonl");
  ASSERT_FALSE(log.empty());
  namespace fs = std::filesystem;
  auto decode_log = [&](const std::string& name) {
    ToolRun run = Cli({"decode", dir / "grid.wav", "--log", name});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run;
  };

  // A character device stays one (as root, /dev/null itself would be at stake).
  struct stat st {};
  for (std::string device : {std::string("/dev/null"), dir / "mynull"}) {
    if (device != "/dev/null" && mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
      continue;  // not root
    SCOPED_TRACE(device);
    decode_log(device);
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }

  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string from_fifo;
  std::thread reader([&] {
    std::ifstream in(dir / "fifo", std::ios::binary);
    from_fifo.assign(std::istreambuf_iterator<char>(in), {});
  });
  decode_log(dir / "fifo");
  reader.join();
  EXPECT_EQ(from_fifo, log);

  EXPECT_EQ(decode_log("/dev/stdout").out, log);

  fs::create_directories(dir / "real");
  fs::create_directories(dir / "links");
  fs::create_symlink("../real/target.jsonl", dir / "links/link.jsonl");
  decode_log(dir / "links/link.jsonl");
  EXPECT_TRUE(fs::is_symlink(dir / "links/link.jsonl"));
  EXPECT_EQ(ReadText(dir / "real/target.jsonl"), log);
  EXPECT_EQ(NamesIn(dir / "real"), std::vector<std::string>{"target.jsonl"});

  WriteBytes(dir / "old.jsonl", {'o', 'l', 'd'});
  ASSERT_EQ(chmod((dir / "old.jsonl").c_str(), 0604), 0);
  decode_log(dir / "old.jsonl");
  ASSERT_EQ(stat((dir / "old.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(ReadText(dir / "old.jsonl"), log);

  // Room for the temporary beside a long name.
  const std::string long_name = dir / (std::string(230, 'p') + ".png");
  ToolRun run = Cli({"decode", dir / "grid.wav", "-o", long_name});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(long_name));
}

// A device, FIFO or standard output has no extension to tell the kind by:
// pictures go out as PNG, audio as WAV, and /dev/null swallows any output.
TEST_F(DecodeOutputs, DevicesAndStandardOutputGetTheDefaultKinds) {
  ASSERT_EQ(Cli({"decode", dir / "grid.wav", "-o", dir / "plain.png"}).exit_code, 0);
  const std::vector<uint8_t> png = ReadBytes(dir / "plain.png");
  struct Case {
    std::vector<std::string> args;
    std::vector<uint8_t> out;  // what standard output gets
  };
  const Case cases[] = {
      {{"decode", dir / "grid.wav", "-o", "/dev/null"}, {}},
      {{"decode", dir / "grid.wav", "-o", "/dev/null", "--log", "/dev/null"}, {}},
      {{"decode", dir / "grid.wav", "--log", "/dev/null", "--frames-dir", dir / "frames"}, {}},
      {{"decode", dir / "grid.wav", "-o", "/dev/stdout"}, png},
      {{"encode", dir / "grid.png", "--frames", "6", "-o", "/dev/null"}, {}},
      {{"encode", dir / "grid.png", "--frames", "6", "-o", "/dev/stdout"}, ReadBytes(dir / "grid.wav")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[3] + " " + c.args.back());
    ToolRun run = Cli(c.args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(std::vector<uint8_t>(run.out.begin(), run.out.end()), c.out);
  }

  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::vector<uint8_t> from_fifo;
  std::thread reader([&] {
    std::ifstream in(dir / "fifo", std::ios::binary);
    from_fifo.assign(std::istreambuf_iterator<char>(in), {});
  });
  ToolRun run = Cli({"decode", dir / "grid.wav", "-o", dir / "fifo"});
  // A tool that never opened the FIFO leaves the reader waiting: free it.
  if (const int fd = open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
  reader.join();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(from_fifo, png);

  // A WAV cannot be finished in a pipe as it goes (its header comes last):
  // into a FIFO, or a standard output that is one, it comes whole at the end.
  const std::vector<uint8_t> wav = ReadBytes(dir / "grid.wav");
  for (const bool as_stdout : {false, true}) {
    SCOPED_TRACE(as_stdout ? "/dev/stdout on a FIFO" : "a FIFO");
    from_fifo.clear();
    std::thread listener([&] {
      std::ifstream in(dir / "fifo", std::ios::binary);
      from_fifo.assign(std::istreambuf_iterator<char>(in), {});
    });
    ToolOptions options;
    if (as_stdout) options.stdout_path = dir / "fifo";
    run = Cli({"encode", dir / "grid.png", "--frames", "6", "-o",
               as_stdout ? "/dev/stdout" : dir / "fifo"},
              options);
    if (const int fd = open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
    listener.join();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(from_fifo, wav);
  }

  // A plain file still has to say its kind.
  run = Cli({"decode", dir / "grid.wav", "-o", dir / "picture"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("unknown kind of picture file"), std::string::npos) << run.err;
}

// Audio in from standard input and the log out to standard output.
TEST_F(DecodeOutputs, StandardInputAndOutputTogether) {
  ToolRun encoded = Cli({"encode", dir / "grid.png", "--frames", "6", "-o", "-"});
  ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
  WriteBytes(dir / "stream", std::vector<uint8_t>(encoded.out.begin(), encoded.out.end()));
  ToolOptions piped;
  piped.stdin_path = dir / "stream";
  ToolRun decoded = Cli({"decode", "-", "--log", "-"}, piped);
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  EXPECT_EQ(decoded.out, Cli({"decode", dir / "grid.wav", "--log", "-"}).out);
}

// A black picture alone looks like a broken receiver: one line says why.
TEST_F(DecodeOutputs, NoFrameFoundIsSaid) {
  WriteBytes(dir / "empty.raw", {});
  WriteBytes(dir / "silence.raw", std::vector<uint8_t>(20000, 128));
  for (const char* input : {"empty.raw", "silence.raw"}) {
    SCOPED_TRACE(input);
    ToolRun run = Cli({"decode", dir / input, "-o", dir / "black.png"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "morvane-cli decode: warning: no frame found in " + (dir / input) + "\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "black.png"));
  }
  ToolRun run = Cli({"decode", dir / "grid.wav", "-o", dir / "grid.png"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
}

// A settings file that is not read whole still changes only what was read,
// and the user hears of it once; a FIFO in its place does not block.
TEST_F(DecodeOutputs, SettingsThatCannotBeReadWholeGetOneWarning) {
  struct Case {
    const char* what;
    std::string content;  // "FIFO": a FIFO
    std::string said;     // in the warning; empty: no warning
  };
  const Case cases[] = {
      {"whole", "350\n130\n10", ""},
      {"bad first field", "abc\n130\n10", "line 1: the contrast is missing or not a 32-bit whole "
                                            "number; nothing was taken from it"},
      {"bad second field", "350\nx\n10", "line 2: the brightness is missing"},
      {"missing third field", "350\n130", "line 2: the sync threshold is missing or not a decimal "
                                          "number"},
      {"threshold beyond float", "350\n130\n1e39", "reads as infinite"},
      {"a FIFO", "FIFO", "is not a regular file"},
  };
  std::filesystem::create_directory(dir / "cwd");
  const std::string file = dir / "cwd/settings.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    if (c.content == "FIFO")
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    else
      WriteBytes(file, std::vector<uint8_t>(c.content.begin(), c.content.end()));
    ToolOptions options;
    options.cwd = dir / "cwd";
    ToolRun run = Cli({"decode", dir / "grid.wav", "-o", dir / "out.png"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    if (c.said.empty()) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    EXPECT_EQ(run.err.rfind("morvane-cli decode: warning: settings.txt: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    // Named with --settings, a file that cannot be read at all is an error.
    run = Cli({"decode", dir / "grid.wav", "--settings", file, "-o", dir / "out.png"});
    EXPECT_EQ(run.exit_code, c.content == "FIFO" ? 2 : 0) << run.err;
    EXPECT_NE(run.err.find(file + ": "), std::string::npos) << run.err;
  }
}

TEST_F(DecodeOutputs, ChosenChannelOfAStereoFileIsDecoded) {
  // Channel 1 silence, channel 2 the signal.
  SF_INFO info{};
  SNDFILE* in = sf_open((dir / "grid.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(in, nullptr);
  std::vector<uint8_t> mono(static_cast<size_t>(info.frames));
  sf_read_raw(in, mono.data(), info.frames);
  sf_close(in);
  std::vector<uint8_t> stereo;
  for (uint8_t b : mono) stereo.insert(stereo.end(), {128, b});
  SF_INFO out_info{};
  out_info.samplerate = 11025;
  out_info.channels = 2;
  out_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  SNDFILE* out = sf_open((dir / "stereo.wav").c_str(), SFM_WRITE, &out_info);
  ASSERT_NE(out, nullptr);
  sf_write_raw(out, stereo.data(), static_cast<sf_count_t>(stereo.size()));
  sf_close(out);

  ASSERT_EQ(Cli({"decode", dir / "grid.wav", "-o", dir / "mono.ppm"}).exit_code, 0);
  ASSERT_EQ(Cli({"decode", dir / "stereo.wav", "--channel", "2", "-o", dir / "two.ppm"}).exit_code, 0);
  ASSERT_EQ(Cli({"decode", dir / "stereo.wav", "-o", dir / "one.ppm"}).exit_code, 0);
  EXPECT_EQ(ReadBytes(dir / "two.ppm"), ReadBytes(dir / "mono.ppm"));
  EXPECT_NE(ReadBytes(dir / "one.ppm"), ReadBytes(dir / "mono.ppm"));
}

TEST(EncodeOutputs, KindsOfAudioOutputCarryTheSameSamples) {
  TempDir dir;
  SaveGray(dir / "grid.png", GridPicture());
  ASSERT_EQ(Cli({"encode", dir / "grid.png", "--frames", "2", "-o", dir / "a.raw"}).exit_code, 0);
  std::vector<uint8_t> raw = ReadBytes(dir / "a.raw");
  ASSERT_EQ(raw.size(), 2u * 7920);
  ToolRun to_stdout = Cli({"encode", dir / "grid.png", "--frames=2", "-o", "-"});
  ASSERT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
  EXPECT_EQ(std::vector<uint8_t>(to_stdout.out.begin(), to_stdout.out.end()), raw);
  // Decoding from standard input is decoding the file.
  ASSERT_EQ(Cli({"decode", dir / "a.raw", "-o", dir / "file.ppm"}).exit_code, 0);
  ToolOptions from_file;
  from_file.stdin_path = dir / "a.raw";
  ASSERT_EQ(Cli({"decode", "-", "-o", dir / "stdin.ppm"}, from_file).exit_code, 0);
  EXPECT_EQ(ReadBytes(dir / "stdin.ppm"), ReadBytes(dir / "file.ppm"));
  for (const char* name : {"a.wav", "a.flac", "a.aiff"}) {
    ASSERT_EQ(Cli({"encode", dir / "grid.png", "--frames", "2", "-o", dir / name}).exit_code, 0);
    ASSERT_EQ(Cli({"decode", dir / name, "-o", dir / "kind.ppm"}).exit_code, 0);
    EXPECT_EQ(ReadBytes(dir / "kind.ppm"), ReadBytes(dir / "file.ppm")) << name;
  }
}

// Names are bytes: one that is not UTF-8 is read and written like any other.
TEST(EncodeOutputs, NamesThatAreNotUtf8) {
  TempDir dir;
  SaveGray(dir / "grid.png", GridPicture());
  std::filesystem::copy_file(dir / "grid.png", dir / "caf\xe9.png");
  ASSERT_EQ(Cli({"encode", dir / "grid.png", "--frames", "2", "-o", dir / "plain.wav"}).exit_code, 0);
  ToolRun run = Cli({"encode", dir / "caf\xe9.png", "--frames", "2", "-o", dir / "\xff\xfe.wav"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "\xff\xfe.wav"), ReadBytes(dir / "plain.wav"));
  run = Cli({"decode", dir / "\xff\xfe.wav", "-o", dir / "\xe9.png"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "\xe9.png"));
}

TEST(EncodeOutputs, HelpAndVersion) {
  ToolRun version = Cli({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("morvane-cli ") + morvane::kVersion + "\n");
  for (const char* command : {"encode", "decode"}) {
    ToolRun help = Cli({command, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind(std::string("Usage: morvane-cli ") + command, 0), 0u) << help.out;
    EXPECT_EQ(Cli({"help", command}).out, help.out);
  }
  ToolRun help = Cli({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("encode"), std::string::npos);
  EXPECT_NE(help.out.find("decode"), std::string::npos);
}

}  // namespace
}  // namespace morvane::testing
