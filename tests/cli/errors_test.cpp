// Every way a command line or a file can be wrong: the exit code, a
// message that names the file or option, and nothing left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "cli_test_support.h"

namespace morvane::testing {
namespace {

// Runs the command-line tool as a separate process against small files in a temporary folder, and
// judges it by exit status, message and the names left in the folder. SetUp makes the inputs and
// records the folder's names in `before`; Check then runs one command line and compares against
// that record. A test that adds files of its own has to take `before` again before it calls Check.
// Exit code 2 stands for a refused command line or input, 1 for an output that could not be
// written. Tests that need special streams, size limits or signals do without Check and run the
// tool themselves.
class CliErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    SaveGray(dir / "pic.png", GridPicture());
    // The two-frame recording comes from the tool itself, so a broken encoder stops each test here
    // instead of showing up as a puzzling decode failure.
    ASSERT_EQ(Cli({"encode", dir / "pic.png", "--frames", "2", "-o", dir / "in.wav"}).exit_code, 0);
    // 300 bytes of the letter x under a picture's and an audio file's name: the ending is right
    // and the content is not, so a refusal must come from reading the bytes.
    WriteBytes(dir / "text.png", std::vector<uint8_t>(300, 'x'));
    WriteBytes(dir / "text.wav", std::vector<uint8_t>(300, 'x'));
    // A regular file, used where a folder is needed, both as the frames folder itself and as the
    // parent of an output.
    WriteBytes(dir / "plain-file", {1});
    // Must come last: a fixture file made after this would look like something the tool left
    // behind.
    before = dir.Names();
  }

  // One command line and its expected outcome. The strings in `named` are looked for separately,
  // so their order in the message does not matter.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> named;  // each must appear in the message
  };

  // Expects silence on standard output and exactly one line on standard error, so a message that
  // wraps or is followed by a second one fails. The folder is compared by names in its top level;
  // tests that care about contents or subfolders look at those themselves.
  void Check(const Case& c) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    // Puts the whole command line into each failure below, since many cases share this one
    // function.
    SCOPED_TRACE(line);
    ToolRun run = Cli(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const std::string& name : c.named)
      EXPECT_NE(run.err.find(name), std::string::npos) << "'" << name << "' not in: " << run.err;
    // Nothing new, nothing changed or lost.
    EXPECT_EQ(dir.Names(), before);
  }

  TempDir dir;
  std::vector<std::string> before;
};

// Numbers are tried just past their limits: 100001 frames, an average of 33, and a brightness of
// 2147483648 or -2147483649, each one step outside a 32-bit int. 1e39 is a valid double but above
// the largest float, about 3.4e38, hence "out of range". Partly numeric text such as 2.5 or 12abc
// must be refused whole, not read up to the first bad character.
TEST_F(CliErrors, BadCommandLinesExitWithTwo) {
  const std::string pic = dir / "pic.png", wav = dir / "in.wav", out = dir / "out.wav";
  const std::string png = dir / "out.png";
  for (const Case& c : std::vector<Case>{
           {{}, 2, {"COMMAND", "--help"}},
           {{"transmogrify"}, 2, {"transmogrify"}},
           {{"encode"}, 2, {"PICTURE"}},
           {{"encode", pic}, 2, {"-o"}},
           {{"encode", pic, "-o"}, 2, {"-o", "value"}},
           {{"encode", pic, pic, "-o", out}, 2, {pic}},
           {{"encode", pic, "-o", out, "--bogus"}, 2, {"--bogus"}},
           {{"encode", pic, "-o", out, "--test-pattern=1"}, 2, {"--test-pattern"}},
           {{"encode", pic, "-o", out, "--frames", "0"}, 2, {"--frames", "0", "out of range"}},
           {{"encode", pic, "-o", out, "--frames", "-3"}, 2, {"--frames", "-3"}},
           {{"encode", pic, "-o", out, "--frames", "100001"}, 2, {"--frames", "100001"}},
           {{"encode", pic, "-o", out, "--frames", "abc"}, 2, {"--frames", "abc", "whole number"}},
           {{"encode", pic, "-o", out, "--frames", "2.5"}, 2, {"--frames", "2.5"}},
           {{"encode", pic, "-o", out, "--frames", " 5"}, 2, {"--frames"}},
           {{"encode", pic, "-o", out, "--frames", ""}, 2, {"--frames"}},
           {{"encode", pic, "-o", out, "--frames", "99999999999999999999"}, 2, {"--frames"}},
           {{"encode", pic, "-o", out, "--frames", "2", "--frames", "3"}, 2, {"more than once"}},
           {{"encode", pic, "-o", dir / "out.mp3"}, 2, {dir / "out.mp3", "unknown kind"}},
           {{"decode"}, 2, {"AUDIO"}},
           {{"decode", wav, "--channel", "0"}, 2, {"--channel", "0"}},
           {{"decode", wav, "--channel", "two"}, 2, {"--channel", "two"}},
           {{"decode", wav, "--contrast", "1e3"}, 2, {"--contrast", "1e3"}},
           {{"decode", wav, "--brightness", "2147483648"}, 2, {"--brightness", "2147483648"}},
           {{"decode", wav, "--brightness", "-2147483649"}, 2, {"--brightness"}},
           {{"decode", wav, "--sync-threshold", "nan"}, 2, {"--sync-threshold", "nan"}},
           {{"decode", wav, "--sync-threshold", "inf"}, 2, {"--sync-threshold"}},
           {{"decode", wav, "--sync-threshold", "1e39"}, 2, {"--sync-threshold", "out of range"}},
           {{"decode", wav, "--sync-threshold", "0x10"}, 2, {"--sync-threshold"}},
           {{"decode", wav, "--sync-threshold", "12abc"}, 2, {"--sync-threshold", "12abc"}},
           {{"decode", wav, "--receiver", "fancy"}, 2, {"--receiver", "fancy"}},
           {{"decode", wav, "--average", "4"}, 2, {"--average", "--receiver enhanced"}},
           {{"decode", wav, "--receiver", "enhanced", "--average", "0"}, 2, {"--average", "0"}},
           {{"decode", wav, "--receiver", "enhanced", "--average", "33"}, 2, {"--average", "33"}},
           {{"decode", wav, "-o", dir / "out.gif"}, 2, {dir / "out.gif", "unknown kind"}},
           {{"decode", wav, "-o", "-"}, 2, {"standard output"}},
           {{"decode", wav, "--frames-dir", dir / "plain-file"}, 2, {dir / "plain-file"}},
           // A shell variable left unset.
           {{"encode", pic, "-o", ""}, 2, {"-o", "empty"}},
           {{"decode", wav, "-o", ""}, 2, {"-o", "empty"}},
           {{"decode", wav, "--log", ""}, 2, {"--log", "empty"}},
           {{"decode", wav, "--frames-dir", ""}, 2, {"--frames-dir", "empty"}},
           {{"decode", wav, "--settings", ""}, 2, {"--settings", "empty"}},
           // Two outputs on standard output would be mixed.
           {{"decode", wav, "-o", "/dev/stdout", "--log", "-"}, 2, {"standard output"}},
           {{"decode", wav, "-o", "/dev/fd/1", "--log", "/dev/stdout"}, 2, {"standard output"}},
       })
    Check(c);
}

// The kind of an input is judged by content: in.wav is a sound file but no picture, and pic.png is
// a picture but no audio. The output names are valid throughout, so the input or settings file is
// the only thing left to complain about.
TEST_F(CliErrors, UnusableInputsExitWithTwoAndNameTheFile) {
  const std::string out = dir / "out.wav", png = dir / "out.png";
  for (const Case& c : std::vector<Case>{
           {{"encode", dir / "missing.png", "-o", out}, 2, {dir / "missing.png", "no such file"}},
           {{"encode", dir / "text.png", "-o", out}, 2, {dir / "text.png", "not a picture"}},
           {{"encode", dir / "in.wav", "-o", out}, 2, {dir / "in.wav", "not a picture"}},
           {{"encode", dir.path.string(), "-o", out}, 2, {dir.path.string(), "folder"}},
           // Devices are not opened as pictures: /dev/zero would be read for ever.
           {{"encode", "/dev/zero", "-o", out}, 2, {"/dev/zero: is a device"}},
           {{"transmit", "/dev/zero", "--seconds", "1"}, 2, {"/dev/zero: is a device"}},
           {{"loopback", "/dev/null", "--seconds", "1"}, 2, {"/dev/null: is a device"}},
           {{"decode", dir / "missing.wav", "-o", png}, 2, {dir / "missing.wav", "no such file"}},
           {{"decode", dir / "text.wav", "-o", png}, 2, {dir / "text.wav", "not an audio file"}},
           {{"decode", dir / "pic.png", "-o", png}, 2, {dir / "pic.png", "not an audio file"}},
           {{"decode", dir / "in.wav", "--channel", "3", "-o", png},
            2,
            {dir / "in.wav", "1 channel", "no channel 3"}},
           {{"decode", dir / "in.wav", "--settings", dir / "none.txt", "-o", png},
            2,
            {dir / "none.txt", "no such file"}},
       })
    Check(c);
}

TEST_F(CliErrors, OutputOverTheInputIsRefused) {
  // A PNG named .wav is still a picture: encoding it over itself is refused.
  std::filesystem::copy_file(dir / "pic.png", dir / "pic.wav");
  // Reading through the link while logging to its target is still writing over the input, so
  // comparing the two names as text would miss it.
  std::filesystem::create_symlink(dir / "in.wav", dir / "link.wav");
  // The folder has to exist for sub/../pic.wav to resolve to pic.wav.
  std::filesystem::create_directory(dir / "sub");
  // The copy, the link and the folder were added after SetUp, so the record is taken again.
  before = dir.Names();
  const std::vector<uint8_t> picture = ReadBytes(dir / "pic.wav");
  const std::vector<uint8_t> audio = ReadBytes(dir / "in.wav");
  for (const Case& c : std::vector<Case>{
           {{"encode", dir / "pic.wav", "-o", dir / "pic.wav"}, 2, {"pic.wav", "input"}},
           {{"encode", dir / "pic.wav", "-o", dir / "sub/../pic.wav"}, 2, {"pic.wav", "input"}},
           {{"decode", dir / "in.wav", "--log", dir / "in.wav"}, 2, {"in.wav", "input"}},
           {{"decode", dir / "link.wav", "--log", dir / "in.wav"}, 2, {"in.wav", "input"}},
           {{"decode", dir / "in.wav", "--log", dir / "x.png", "-o", dir / "x.png"},
            2,
            {"x.png", "same file"}},
       })
    Check(c);
  // Check compares names only; an input that was truncated and written again would keep its name,
  // so the bytes are compared here.
  EXPECT_EQ(ReadBytes(dir / "pic.wav"), picture);
  EXPECT_EQ(ReadBytes(dir / "in.wav"), audio);
}

// Two outputs in one file lose one of them; a frame of the frames folder
// would be overwritten. Both new files and old ones.
TEST_F(CliErrors, OutputsNamingOnePathAreRefused) {
  // Both folders exist, while the one called `new` in a case below does not: a clash inside it
  // must be found from the path alone, and the refused run must not have created it.
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory(dir / "fr");
  std::filesystem::create_symlink("x.png", dir / "link.png");  // dangling: x.png is new
  before = dir.Names();
  const std::string wav = dir / "in.wav";
  for (const Case& c : std::vector<Case>{
           {{"decode", wav, "-o", dir / "x.png", "--log", dir / "./x.png"}, 2, {"same file"}},
           {{"decode", wav, "-o", dir / "x.png", "--log", dir / "sub/../x.png"}, 2, {"same file"}},
           {{"decode", wav, "-o", dir / "link.png", "--log", dir / "x.png"}, 2, {"same file"}},
           {{"decode", wav, "-o", dir / "plain-file.png", "--log", dir / "plain-file.png"},
            2,
            {"same file"}},
           {{"decode", wav, "--frames-dir", dir / "fr", "--log", dir / "fr/frame-0003.png"},
            2,
            {"fr/frame-0003.png", "frame picture"}},
           {{"decode", wav, "--frames-dir", dir / "new", "-o", dir / "new/../new/frame-0001.png"},
            2,
            {"frame-0001.png", "frame picture"}},
           {{"decode", wav, "--frames-dir", dir / "fr", "--log", dir / "fr/."},
            2,
            {"--frames-dir folder"}},
       })
    Check(c);
}

// Standard output that takes nothing (a full disk, a closed pipe) is an
// error, whatever went to it.
TEST_F(CliErrors, AFailedWriteOfStandardOutputIsAnError) {
  ToolOptions full;
  // On Linux each write to /dev/full fails with "no space left on device", but opening it
  // succeeds, so the error shows only when output is written or flushed.
  full.stdout_path = "/dev/full";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"},
           {"--version"},
           {"encode", "--help"},
           {"decode", dir / "in.wav", "--log", "-"},
           {"encode", dir / "pic.png", "-o", "-"},
       }) {
    SCOPED_TRACE(args[0] + " " + args.back());
    ToolRun run = Cli(args, full);
    // The command line is good and only the writing fails, hence 1 and not 2. This holds for
    // --help and --version too, whose text is easily lost without notice.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("standard output"), std::string::npos) << run.err;
  }
}

// Two kinds of hopeless parent: no-folder does not exist, and plain-file is a regular file, so
// nothing can be created beneath it. Inputs and options are valid, which makes the exit code 1.
TEST_F(CliErrors, OutputsThatCannotBeWrittenExitWithOneAndLeaveNothing) {
  for (const Case& c : std::vector<Case>{
           {{"encode", dir / "pic.png", "-o", dir / "no-folder/out.wav"}, 1, {"no-folder/out.wav"}},
           {{"encode", dir / "pic.png", "-o", dir / "plain-file/out.wav"}, 1, {"plain-file/out.wav"}},
           {{"decode", dir / "in.wav", "-o", dir / "no-folder/out.png"}, 1, {"no-folder/out.png"}},
           {{"decode", dir / "in.wav", "--log", dir / "no-folder/log"}, 1, {"no-folder/log"}},
           {{"decode", dir / "in.wav", "--frames-dir", dir / "plain-file/frames"},
            1,
            {"plain-file/frames"}},
       })
    Check(c);
}

TEST_F(CliErrors, ReadOnlyFolderGetsNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  std::filesystem::create_directory(dir / "locked");
  // Read and search permission without write: the folder can be entered and listed, but no file
  // can be created in it, not even a temporary one.
  chmod((dir / "locked").c_str(), 0555);
  before = dir.Names();
  Check({{"encode", dir / "pic.png", "-o", dir / "locked/out.wav"}, 1, {"locked/out.wav"}});
  // The names in `before` do not reach into subfolders, so a leftover inside the locked one has to
  // be looked for here.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "locked"));
}

TEST_F(CliErrors, AFullDiskLeavesTheOldOutputWhole) {
  // Files may grow only so far: 10 frames (79200 bytes) or a frame
  // picture do not fit.
  WriteBytes(dir / "old.wav", {'o', 'l', 'd'});
  WriteBytes(dir / "old.png", {'o', 'l', 'd'});
  // old.raw and the frames folder are absent from this record, so the failed runs must leave
  // neither; old.wav and old.png are in it and must stay.
  before = dir.Names();
  struct Limited {
    // The largest size in bytes a file may reach in that run. With 20000 the encoder gets through
    // two whole frames of 7920 bytes and fails in the third, so the failure comes after output has
    // begun.
    long limit;
    std::vector<std::string> args;
  };
  for (const Limited& c : std::vector<Limited>{
           {20000, {"encode", dir / "pic.png", "-o", dir / "old.wav"}},
           {20000, {"encode", dir / "pic.png", "-o", dir / "old.raw"}},
           {200, {"decode", dir / "in.wav", "--frames-dir", dir / "frames", "-o", dir / "old.png"}},
           {200, {"decode", dir / "in.wav", "-o", dir / "old.png"}}}) {
    const std::vector<std::string>& args = c.args;
    ToolOptions small;
    small.file_size_limit = c.limit;
    ToolRun run = Cli(args, small);
    EXPECT_EQ(run.exit_code, 1) << args[0];
    EXPECT_NE(run.err.find("cannot be written"), std::string::npos) << run.err;
    EXPECT_EQ(dir.Names(), before);
  }
  // The names alone cannot show whether the old files were cut short, so their three bytes are
  // compared after all four runs.
  EXPECT_EQ(ReadBytes(dir / "old.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(ReadBytes(dir / "old.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// A picture may come through a FIFO, by its name or as standard input,
// its writer coming when it will; while the tool waits for one, a stop
// signal ends it at once. A serial port given as the picture is never
// opened (that would raise its RTS and DTR and wait for carrier).
TEST_F(CliErrors, APictureFifoIsWaitedForAndAPortIsNeverOpened) {
  // The reference is encoded from the regular file with the same options, so the FIFO runs must
  // match it byte for byte.
  ASSERT_EQ(Cli({"encode", dir / "pic.png", "--frames", "2", "-o", dir / "file.wav"}).exit_code, 0);
  const std::vector<uint8_t> expected = ReadBytes(dir / "file.wav");
  const std::vector<uint8_t> png = ReadBytes(dir / "pic.png");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The delay gives the tool time to start waiting first. Opening a FIFO for writing blocks until
  // a reader has it open, so the thread cannot write too early, and closing it afterwards is what
  // gives the reader its end of file.
  const auto write_later = [&] {
    return std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const int fd = open((dir / "fifo").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(write(fd, png.data(), png.size()), static_cast<ssize_t>(png.size()));
      close(fd);
    });
  };
  for (const bool as_stdin : {false, true}) {
    SCOPED_TRACE(as_stdin ? "/dev/stdin" : "by name");
    ToolOptions options;
    if (as_stdin) options.stdin_path = dir / "fifo";
    // The writer needs its own thread, because Cli returns only once the tool has ended, and the
    // tool cannot end before the picture arrives.
    std::thread writer = write_later();
    ToolRun run = Cli({"encode", as_stdin ? "/dev/stdin" : dir / "fifo", "--frames", "2", "-o",
                       dir / "fifo.wav"},
                      options);
    // Join before the ASSERT: it returns from the test on failure, and destroying a thread that is
    // still joinable terminates the whole test program.
    writer.join();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir / "fifo.wav"), expected);
  }

  const std::string fifo = dir / "fifo", never = dir / "never.wav";
  const std::vector<std::vector<std::string>> waiting = {
      {"encode", fifo, "-o", never},
      {"transmit", fifo, "--seconds", "1"},
      {"loopback", fifo, "--seconds", "1"}};
  for (const std::vector<std::string>& args : waiting)
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(args[0] + " " + strsignal(signal_number));
      // Forked by hand because the test needs the process id while the tool is still running, in
      // order to signal it.
      const pid_t pid = fork();
      if (pid == 0) {
        std::vector<char*> argv = {const_cast<char*>(MORVANE_CLI)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(MORVANE_CLI, argv.data());
        // Reached only if execv fails. _exit keeps the child from running on through the test
        // code, and an ordinary exit status then fails the signal check below.
        _exit(126);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      int status = 0;
      // With WNOHANG waitpid returns 0 while the child runs, and its id once it has ended and been
      // reaped.
      bool ended = waitpid(pid, &status, WNOHANG) == pid;
      EXPECT_FALSE(ended) << "it waits for a writer";
      kill(pid, signal_number);
      const auto sent = std::chrono::steady_clock::now();
      // Polls every 10 ms for at most one second, so a tool that ignores the signal fails the test
      // instead of hanging it.
      while (!ended && std::chrono::steady_clock::now() - sent < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ended = waitpid(pid, &status, WNOHANG) == pid;
      }
      if (!ended) {
        ADD_FAILURE() << "still running 1 s after the signal";
        // SIGKILL cannot be caught, so the blocking wait that follows returns and no child
        // outlives the test. The status then names SIGKILL, and the check below fails as well.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      // The tool must die of the signal itself; catching it and exiting with a code would not
      // satisfy WIFSIGNALED. A shell relies on this difference to tell that a command was
      // interrupted.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    }
  EXPECT_FALSE(std::filesystem::exists(never));

  int terminal = -1, port = -1;
  // A pseudo-terminal is a character device like a serial port, and needs no hardware.
  ASSERT_EQ(openpty(&terminal, &port, nullptr, nullptr, nullptr), 0);
  // The name has to be asked for while the descriptor is open. The other end stays open until the
  // run is over, since closing it would take the device away.
  const std::string port_name = ttyname(port);
  close(port);
  ToolRun run = Cli({"encode", port_name, "-o", never});
  close(terminal);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find(port_name + ": is a device"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "never.wav"));
}

TEST_F(CliErrors, InterruptedRunLeavesNoTemporaries) {
  // decode reads standard input from a pipe that never ends; its log is a
  // hidden temporary until the end, which never comes.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  before = dir.Names();
  // Opened for both reading and writing, a FIFO does not block on Linux even with no reader yet.
  // Holding it open over all the runs also means the tool sees no end of file.
  int writer = open((dir / "pipe").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE(strsignal(signal_number));
    pid_t pid = fork();
    if (pid == 0) {
      rlimit no_core{0, 0};  // SIGQUIT would dump one
      setrlimit(RLIMIT_CORE, &no_core);
      // Returns at once because the parent already holds the FIFO open for writing. It then
      // becomes the child's standard input, which the "-" argument tells decode to read.
      int in = open((dir / "pipe").c_str(), O_RDONLY);
      dup2(in, 0);
      execl(MORVANE_CLI, MORVANE_CLI, "decode", "-", "--log", (dir / "log.jsonl").c_str(),
            static_cast<char*>(nullptr));
      _exit(126);
    }
    // Even if no run read anything, seven signals times 4000 bytes make 28000, which fits in a
    // Linux pipe's usual 65536, so this write does not block.
    std::vector<uint8_t> silence(4000, 128);
    ASSERT_EQ(write(writer, silence.data(), silence.size()), 4000);
    bool temporary_seen = false;
    // Waits up to 500 times 10 ms, about 5 seconds, for an extra name to appear in the folder.
    for (int i = 0; i < 500 && !temporary_seen; ++i) {
      temporary_seen = dir.Names().size() > before.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Without this the last check would prove little: a tool killed before it made its temporary
    // leaves nothing behind either.
    EXPECT_TRUE(temporary_seen);
    kill(pid, signal_number);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    // Neither the temporary nor log.jsonl itself may remain. The clean folder is also what the
    // next signal's run starts from.
    EXPECT_EQ(dir.Names(), before);
  }
  close(writer);
}

}  // namespace
}  // namespace morvane::testing
