#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iterator>
#include <random>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/files/file_error.h"
#include "platform/files/temporary_registry.h"
#include "support/temp_dir.h"

namespace morvane::platform {
namespace {

using testing::TempDir;

TEST(AtomicFile, TargetIsReplacedWholeOnlyAtCommit) {
  TempDir dir;
  testing::WriteBytes(dir / "out", {9, 9});
  AtomicFile file(dir / "out");
  file.Write("\x01\x02\x03", 3);
  EXPECT_EQ(testing::ReadBytes(dir / "out"), (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(dir.Names().size(), 2u);  // the target and a hidden temporary
  file.Commit();
  EXPECT_EQ(testing::ReadBytes(dir / "out"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
}

TEST(AtomicFile, CommittedFileHasTheUsualPermissions) {
  TempDir dir;
  mode_t old = umask(022);
  WriteFileAtomically(dir / "out", "x", 1);
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(AtomicFile, UnwritableTargetsThrowAndLeaveNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "locked");
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_exec);
  testing::WriteBytes(dir / "plain-file", {1});
  std::vector<std::string> targets = {dir / "no-such-folder/out", dir / "plain-file/out"};
  if (geteuid() != 0) targets.push_back(dir / "locked/out");  // root writes anywhere
  for (const std::string& target : targets) {
    try {
      AtomicFile file(target);
      ADD_FAILURE() << target;
    } catch (const FileError& e) {
      EXPECT_EQ(e.kind(), FileError::Kind::unwritable);
      EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "locked"));
}

TEST(AtomicFile, AFolderIsNotReplaced) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  EXPECT_THROW(AtomicFile(dir / "sub"), FileError);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
}

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const char* text) { return {text, text + std::strlen(text)}; }

// A link is followed, and the file it leads to replaced in its own folder;
// the link stays a link, and no temporary is left in either folder.
TEST(AtomicFile, LinksAreFollowedToTheFileTheyName) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directories(dir / "links");
  testing::WriteBytes(dir / "real/target.png", Bytes("old"));
  struct Case {
    const char* what;
    std::string link;
    std::string leads_to;  // as stored in the link
    std::string file;      // what gets written
  };
  for (const Case& c : {
           Case{"relative, to another folder", dir / "links/link.png", "../real/target.png",
                dir / "real/target.png"},
           Case{"absolute", dir / "links/abs.png", dir / "real/target.png", dir / "real/target.png"},
           Case{"to a link", dir / "links/twice.png", "link.png", dir / "real/target.png"},
           Case{"dangling: the file it names is made", dir / "links/new.png", "../real/new.png",
                dir / "real/new.png"},
       }) {
    SCOPED_TRACE(c.what);
    fs::create_symlink(c.leads_to, c.link);
    WriteFileAtomically(c.link, c.what, std::strlen(c.what));
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(fs::read_symlink(c.link), c.leads_to);
    EXPECT_EQ(testing::ReadBytes(c.file), Bytes(c.what));
  }
  EXPECT_EQ(testing::NamesIn(dir / "real"), (std::vector<std::string>{"new.png", "target.png"}));
  EXPECT_EQ(testing::NamesIn(dir / "links").size(), 4u);

  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  EXPECT_THROW(AtomicFile(dir / "loop-a"), FileError);
}

// What cannot be replaced is written straight into and stays what it was:
// a device, a FIFO with its reader, standard output.
TEST(AtomicFile, DevicesFifosAndStandardOutputAreWrittenInto) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int saved_stdout = dup(1);
  const int memory = memfd_create("stdout", 0);
  std::vector<std::string> devices = {"/dev/null"};
  if (mknod((dir / "mynull").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)  // as root
    devices.push_back(dir / "mynull");
  for (const std::string& device : devices) {
    SCOPED_TRACE(device);
    WriteFileAtomically(device, "log", 3);
    struct stat st {};
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }

  WriteFileAtomically(dir / "fifo", "to the reader", 13);
  char got[32] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 13);
  EXPECT_STREQ(got, "to the reader");
  close(reader);

  dup2(memory, 1);
  WriteFileAtomically("/dev/stdout", "out", 3);
  dup2(saved_stdout, 1);
  close(saved_stdout);
  EXPECT_EQ(lseek(memory, 0, SEEK_CUR), 3);  // at the descriptor's own offset
  close(memory);

  // Where only a regular file will do, the others are refused untouched.
  EXPECT_THROW(AtomicFile(dir / "fifo", AtomicFile::Others::refuse), FileError);
  EXPECT_THROW(AtomicFile("/dev/null", AtomicFile::Others::refuse), FileError);
  struct stat st {};
  ASSERT_EQ(stat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(AtomicFile, AReplacedFileKeepsItsModeAndOwner) {
  TempDir dir;
  for (mode_t mode : {0600, 0640, 0755, 0444}) {
    SCOPED_TRACE(mode);
    testing::WriteBytes(dir / "out", Bytes("old"));
    ASSERT_EQ(chmod((dir / "out").c_str(), mode), 0);
    WriteFileAtomically(dir / "out", "new", 3);
    struct stat st {};
    ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(testing::ReadBytes(dir / "out"), Bytes("new"));
  }
  // The owner too, where the process may give it (as root).
  if (geteuid() != 0) return;
  ASSERT_EQ(chown((dir / "out").c_str(), 65534, 65534), 0);
  WriteFileAtomically(dir / "out", "newer", 5);
  struct stat st {};
  ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// A name as long as the folder allows has room for its temporary.
TEST(AtomicFile, LongestNamesHaveTemporaries) {
  TempDir dir;
  const long longest = pathconf(dir.path.c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 10);
  for (long length : {234L, longest}) {
    SCOPED_TRACE(length);
    const std::string name = dir / std::string(static_cast<size_t>(length), 'n');
    AtomicFile file(name);
    EXPECT_LT(fs::path(file.temp_path()).filename().string().size(), 32u);
    file.Write("x", 1);
    file.Commit();
    EXPECT_EQ(testing::ReadBytes(name), Bytes("x"));
  }
}

// A process making, writing and dropping outputs as fast as it can, ended
// by a signal at a random moment: no temporary may outlive it, whatever
// step it was at (a temporary made before it was registered would).
TEST(TemporaryRegistry, SignalsAtAnyMomentLeaveNoTemporaries) {
  TempDir dir;
  std::mt19937 random(12345);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM};
  int ended_by_signal = 0;
  for (int run = 0; run < 200; ++run) {
    const int signal_number = signals[run % std::size(signals)];
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      RemoveTemporariesOnSignals();
      for (unsigned i = 0;; ++i) {
        AtomicFile file(dir / ("out" + std::to_string(i % 4)));
        file.Write("x", 1);
        if (i % 2 == 0) file.Commit();
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status) && WTERMSIG(status) == signal_number) ++ended_by_signal;
    for (const std::string& name : dir.Names())
      ASSERT_NE(name[0], '.') << "run " << run << ", " << strsignal(signal_number) << ": " << name;
  }
  EXPECT_EQ(ended_by_signal, 200);
}

// Past the file-size limit a write fails, rather than the signal ending
// the process with the temporary left behind.
TEST(TemporaryRegistry, AFileGrownPastTheSizeLimitIsAnError) {
  TempDir dir;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    RemoveTemporariesOnSignals();
    rlimit small{100, 100};
    setrlimit(RLIMIT_FSIZE, &small);
    const std::vector<char> data(1000, 'x');
    try {
      WriteFileAtomically(dir / "out", data.data(), data.size());
    } catch (const FileError& e) {
      _exit(std::string(e.what()).find("too large") != std::string::npos ? 0 : 2);
    }
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// Threads writing outputs at once each get a slot of their own.
TEST(TemporaryRegistry, ThreadsRegisteringAtOnceGetDistinctSlots) {
  constexpr int kThreads = 8, kEach = 8;  // all 64 slots
  for (int round = 0; round < 50; ++round) {
    std::vector<std::vector<int>> slots(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&slots, t] {
        for (int i = 0; i < kEach; ++i)
          slots[t].push_back(RegisterTemporary("/nonexistent/" + std::to_string(t * kEach + i)));
      });
    for (std::thread& thread : threads) thread.join();
    std::set<int> distinct;
    for (const std::vector<int>& own : slots)
      for (int slot : own) {
        EXPECT_GE(slot, 0);
        distinct.insert(slot);
      }
    ASSERT_EQ(distinct.size(), size_t{kThreads * kEach}) << "round " << round;
    for (int slot : distinct) UnregisterTemporary(slot);
  }
}

}  // namespace
}  // namespace morvane::platform
