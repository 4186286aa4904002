// The files the station keeps between runs and the pictures it saves, as
// the real program meets them: station.ini, settings.txt and the pictures'
// day folder as symbolic links to a device, a FIFO, a folder or a socket
// made in the test's folder; afterwards each is what it was, and the
// message names it. A link to a regular file is followed and stays a link.
// A station.ini that is a FIFO, too large or unreadable is said, the
// program starts without it and stops on SIGTERM, and the file is left.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file_error.h"
#include "platform/files/picture_folder.h"
#include "platform/files/settings_store.h"
#include "support/shim_log.h"
#include "support/temp_dir.h"
#include "support/x_session.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
namespace fs = std::filesystem;

// What a name is, looked at without following it.
struct Node {
  mode_t type = 0;
  ino_t inode = 0;
  dev_t device = 0;
  bool operator==(const Node&) const = default;
};

Node Look(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  return {st.st_mode & S_IFMT, st.st_ino, st.st_rdev};
}

std::ostream& operator<<(std::ostream& out, const Node& n) {
  return out << "type " << std::oct << n.type << std::dec << ", inode " << n.inode;
}

// The kinds of node, as the messages name them. A device node is made
// here, never taken from /dev.
struct Kind {
  const char* name;
  const char* said;
};
constexpr Kind kKinds[] = {{"character device", "a character device"},
                           {"FIFO", "a FIFO"},
                           {"directory", "a folder"},
                           {"socket", "a socket"}};

// Empty when made, else why not.
std::string MakeNode(const Kind& kind, const std::string& path) {
  const std::string name = kind.name;
  if (name == "character device") {
    if (geteuid() != 0) return "making a device node needs root";
    if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) return std::strerror(errno);
  } else if (name == "FIFO") {
    if (mkfifo(path.c_str(), 0600) != 0) return std::strerror(errno);
  } else if (name == "directory") {
    if (mkdir(path.c_str(), 0700) != 0) return std::strerror(errno);
  } else {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return "too long a name for a socket";
    std::strcpy(address.sun_path, path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);  // the node stays
    if (!bound) return std::strerror(errno);
  }
  return "";
}

struct StationRun {
  bool up = false;  // still running two seconds after the start
  int code = -1;    // -1: not ended within ten seconds of SIGTERM (then killed)
  std::string out;  // standard output and error
};

class StationFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"nodes", "home", "run", "config/morvane", "dots"})
      fs::create_directories(dir_ / sub);
    fs::permissions(dir_ / "run", fs::perms::owner_all);
  }

  std::string Ini() const { return dir_ / "config/morvane/station.ini"; }

  // `morvane --loopback --station-window` offscreen, in the test's own
  // HOME and XDG_CONFIG_HOME, ended by SIGTERM after two seconds. As root,
  // `as_nobody` runs it as user 65534.
  StationRun RunStation(bool as_nobody = false) {
    std::vector<std::string> argv;
    if (as_nobody && geteuid() == 0)
      argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.insert(argv.end(), {MORVANE_APP, "--loopback", "--station-window"});
    const std::vector<std::string> env = {
        "HOME=" + (dir_ / "home"), "XDG_CONFIG_HOME=" + (dir_ / "config"),
        "XDG_RUNTIME_DIR=" + (dir_ / "run"), "QT_QPA_PLATFORM=offscreen",
        "PULSE_SERVER=unix:" + (dir_ / "no-server"), "LC_ALL=C.UTF-8"};
    const pid_t pid = testing::Spawn(argv, env, dir_ / "out", dir_.path.string());
    StationRun run;
    std::this_thread::sleep_for(2s);
    run.up = waitpid(pid, nullptr, WNOHANG) == 0;
    kill(pid, SIGTERM);
    run.code = testing::WaitFor(pid, 10s);
    run.out = ReadFile(dir_ / "out");
    return run;
  }

  testing::TempDir dir_;
};

// {device, FIFO, folder, socket} × {station.ini, settings.txt, the day
// folder}, each through a symbolic link: the node is left as it was (the
// same type and inode), the link stays, and the message names the node and
// what it is. A day folder that is a link to a folder is a folder: the
// picture goes into it.
TEST_F(StationFiles, NodesBehindTheNamesAreLeftAsTheyWere) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const std::string node = dir_ / ("nodes/" + std::string(kind.name));
    if (const std::string why = MakeNode(kind, node); !why.empty()) {
      std::printf("skipped, the %s: %s\n", kind.name, why.c_str());
      continue;
    }
    const Node before = Look(node);
    const auto still = [&](const std::string& link, const char* where) {
      EXPECT_EQ(Look(node), before) << where << ": the node was replaced";
      EXPECT_TRUE(fs::is_symlink(link)) << where;
      std::error_code ec;
      EXPECT_EQ(fs::read_symlink(link, ec), node) << where;
    };

    const std::string why = std::string(kind.name) == "directory"
                                ? "is a folder, not a file"
                                : std::string("is ") + kind.said + ", not a regular file";
    {  // station.ini: the program saves the station window's place at the end
      fs::create_symlink(node, Ini());
      const StationRun run = RunStation();
      EXPECT_TRUE(run.up) << run.out;
      EXPECT_NE(run.code, -1) << "did not stop on SIGTERM; " << run.out;
      still(Ini(), "station.ini");
      EXPECT_NE(run.out.find(Ini() + " (a link to " + node + "): " + why +
                             ": not read, and not written over"),
                std::string::npos)
          << run.out;
      fs::remove(Ini());
    }
    {  // settings.txt, as the settings dialog's OK saves it
      const std::string file = dir_ / "settings.txt";
      fs::create_symlink(node, file);
      const std::string said = platform::SaveSettings({1, 2, 3.0f}, file);
      still(file, "settings.txt");
      EXPECT_EQ(said, file + " (a link to " + node + "): " + why);
      fs::remove(file);
    }
    {  // the pictures folder's day folder
      fs::create_directories(dir_ / "pictures");
      const std::string day = dir_ / "pictures/2027-01-03";
      fs::create_symlink(node, day);
      platform::PngPictureFolder folder(dir_ / "pictures");
      const std::vector<uint8_t> gray(160 * 120, 128);
      std::string said;
      try {
        said = "saved " + folder.Write("2027-01-03/061510Z.png", gray.data(), 160, 120, {});
      } catch (const platform::FileError& e) {
        said = e.what();
      }
      still(day, "the day folder");
      if (std::string(kind.name) == "directory") {
        EXPECT_EQ(said, "saved " + day + "/061510Z.png");
        EXPECT_TRUE(fs::is_regular_file(node + "/061510Z.png")) << "into the folder it leads to";
      } else {
        EXPECT_EQ(said, day + " (a link to " + node + "): is " + kind.said +
                            ", not a folder: nothing is saved in it");
      }
      fs::remove(day);
    }
  }
}

// station.ini as a link into a dotfiles folder: the file it leads to is
// read and updated in its own folder, and the link stays a link.
TEST_F(StationFiles, ALinkToARegularFileIsFollowedAndStaysALink) {
  const std::string kept = dir_ / "dots/station.ini";
  std::ofstream(kept) << "[pictures]\ninterval_s=45\n";
  fs::create_symlink(kept, Ini());
  const StationRun run = RunStation();
  EXPECT_TRUE(run.up) << run.out;
  EXPECT_NE(run.code, -1) << run.out;
  EXPECT_EQ(run.out.find("station.ini"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::is_symlink(Ini()));
  EXPECT_EQ(fs::read_symlink(Ini()), kept);
  const std::string text = ReadFile(kept);
  EXPECT_NE(text.find("interval_s=45"), std::string::npos) << text;
  EXPECT_NE(text.find("[window]\ngeometry="), std::string::npos) << "the window's place: " << text;
  EXPECT_EQ(testing::NamesIn(dir_ / "config/morvane"), std::vector<std::string>{"station.ini"});
  EXPECT_EQ(testing::NamesIn(dir_ / "dots"), std::vector<std::string>{"station.ini"});
}

// A station.ini that is a FIFO (Qt's open would wait for a writer and
// hold off SIGTERM), one of 2 MB, or one that cannot be read: the program
// says which and why on standard error, starts from its defaults, stops on
// SIGTERM, and leaves the file as it was.
TEST_F(StationFiles, AStationIniThatCannotBeUsedIsSaidAndTheStartGoesOn) {
  struct Case {
    const char* what;
    std::string said;
  };
  const Case cases[] = {
      {"a FIFO", ": is a FIFO, not a regular file"},
      {"2 MB", ": is larger than 1 MB (2097152 bytes)"},
      {"unreadable", ": cannot be read: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    if (what == "a FIFO") {
      ASSERT_EQ(mkfifo(Ini().c_str(), 0600), 0);
    } else if (what == "2 MB") {
      std::string text = "[pictures]\nautosave=true\n";
      text.resize(2u << 20, '#');
      std::ofstream(Ini()) << text;
    } else {
      std::ofstream(Ini()) << "[pictures]\ninterval_s=45\n";
      fs::permissions(Ini(), fs::perms::none);
      // The folders open to the user the program then runs as.
      for (const fs::path& folder : {dir_.path, dir_.path / "config", dir_.path / "config/morvane"})
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
      if (geteuid() == 0) {
        for (const char* sub : {"home", "run"})
          ASSERT_EQ(chown((dir_ / sub).c_str(), 65534, 65534), 0);
      }
    }
    const Node before = Look(Ini());
    struct stat old {};
    lstat(Ini().c_str(), &old);
    const bool unreadable = what == "unreadable";
    const StationRun run = RunStation(unreadable);
    EXPECT_TRUE(run.up) << run.out;
    EXPECT_NE(run.code, -1) << "did not stop on SIGTERM; " << run.out;
    EXPECT_NE(run.out.find("morvane: warning: " + Ini() + c.said +
                           ": not read, and not written over; the station starts from its defaults"),
              std::string::npos)
        << run.out;
    struct stat now {};
    lstat(Ini().c_str(), &now);
    EXPECT_EQ(Look(Ini()), before);
    EXPECT_EQ(now.st_size, old.st_size);
    EXPECT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    EXPECT_EQ(now.st_mode, old.st_mode);
    EXPECT_EQ(testing::NamesIn(dir_ / "config/morvane"), std::vector<std::string>{"station.ini"});
    fs::remove(Ini());
  }
}

}  // namespace
}  // namespace morvane
