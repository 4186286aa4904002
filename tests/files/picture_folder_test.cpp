// The received pictures' folder: a picture written whole with its texts,
// its day folder made; a folder that cannot be made or a full disk throws,
// naming the place and the reason, and leaves no part of the file; the
// pictures listed newest first, "-10" after "-9"; two programs saving into
// one folder in the same second keep every picture.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/file_error.h"
#include "platform/files/picture_folder.h"
#include "support/temp_dir.h"

namespace morvane::platform {
namespace {

// The value is x + y modulo 256: k = 161 is x = 1, y = 1 and gives 2, and the last pixel, 159 +
// 119 = 278, wraps to 22.
std::vector<uint8_t> Ramp() {
  std::vector<uint8_t> gray(160 * 120);
  for (size_t k = 0; k < gray.size(); ++k) gray[k] = static_cast<uint8_t>(k % 160 + k / 160);
  return gray;
}

TEST(PictureFolder, WritesTheGrayPictureWithItsTextsAndListsNewestFirst) {
  testing::TempDir dir;
  // The folder does not exist yet; the first Write has to make both it and the day's folder.
  PngPictureFolder folder(dir / "Morvane");
  const std::vector<uint8_t> gray = Ramp();
  // Neither the order of writing nor plain text order gives the wanted list: as text, "-10" sorts
  // before "-2", and "-" before ".". The name without a number counts as the oldest of its second.
  for (const char* name : {"2026-12-24/235959Z.png", "2026-12-25/000000Z.png",
                           "2026-12-25/000000Z-2.png", "2026-12-25/000000Z-10.png",
                           "2026-12-25/000000Z-9.png"})
    EXPECT_EQ(folder.Write(name, gray.data(), 160, 120, {{"Receiver", "exact"}}),
              dir / "Morvane/" + name);
  EXPECT_TRUE(folder.Exists("2026-12-25/000000Z-2.png"));
  EXPECT_FALSE(folder.Exists("2026-12-25/000000Z-3.png"));
  const QImage saved(QString::fromStdString(dir / "Morvane/2026-12-25/000000Z.png"));
  // Stored as one gray channel, not as colour with three equal bytes.
  ASSERT_EQ(saved.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(saved.text("Receiver"), "exact");
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) ASSERT_EQ(qGray(saved.pixel(x, y)), gray[y * 160 + x]);
  // A stranger in a day folder must be passed over in the listing.
  std::ofstream(dir / "Morvane/2026-12-25/notes.txt") << "not a picture";
  const std::vector<std::string> want = {
      dir / "Morvane/2026-12-25/000000Z-10.png", dir / "Morvane/2026-12-25/000000Z-9.png",
      dir / "Morvane/2026-12-25/000000Z-2.png", dir / "Morvane/2026-12-25/000000Z.png",
      dir / "Morvane/2026-12-24/235959Z.png"};
  EXPECT_EQ(SavedPictures(dir / "Morvane"), want);
  // A folder that is not there counts as holding no pictures and is no error.
  EXPECT_TRUE(SavedPictures(dir / "none").empty());
}

TEST(PictureFolder, AFolderThatCannotBeMadeSaysWhereAndWhy) {
  testing::TempDir dir;
  std::ofstream(dir / "file") << "in the way";
  // A plain file stands where a parent folder is needed. Building the object lies outside the try
  // block, as the error is expected from Write.
  PngPictureFolder folder(dir / "file/Morvane");
  const std::vector<uint8_t> gray = Ramp();
  try {
    folder.Write("2026-12-25/000000Z.png", gray.data(), 160, 120, {});
    FAIL() << "written";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), dir / "file/Morvane/2026-12-25" + ": cannot be made: Not a directory");
  }
}

// A full disk: a tiny tmpfs, mounted in a mount namespace of a child of
// its own (so nothing changes on the machine), filled, then written to.
TEST(PictureFolder, AFullDiskLeavesNoPartOfThePicture) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  testing::TempDir dir;
  // Carries the child's outcome to the parent as text, since checks made in the forked process
  // would not count in this one.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    std::string said;
    // The order matters: first a mount namespace of its own, then all mounts made private, so that
    // the tmpfs mounted after that does not spread back to the parent's namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.path.c_str(), "tmpfs", 0, "size=64k") != 0) {
      said = "skip: no mount namespace";
    } else {
      {
        std::ofstream filler(dir / "filler");
        const std::string block(1024, 'x');
        // Offers 1 MiB to a 64 KiB disk and stops once the stream fails. The enclosing block
        // closes the filler before the picture is written.
        for (int k = 0; k < 1024 && filler; ++k) filler << block;
      }
      PngPictureFolder folder(dir / "Morvane");
      const std::vector<uint8_t> gray = Ramp();
      try {
        folder.Write("2026-12-25/000000Z.png", gray.data(), 160, 120, {});
        said = "written";
      } catch (const FileError& e) {
        said = e.what();
      }
      std::error_code ec;
      // The error code keeps a missing folder from throwing; the loop then simply finds nothing.
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "Morvane", ec))
        if (entry.is_regular_file()) said += "\nleft: " + entry.path().string();
    }
    if (write(report[1], said.data(), said.size()) < 0) _exit(2);
    // _exit skips destructors and exit handlers, so the child neither removes the parent's
    // temporary folder nor carries on as a second test run.
    _exit(0);
  }
  // The parent must drop its own copy of the writing end, or the read loop below would never see
  // the end of the pipe.
  close(report[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  close(report[0]);
  // Waits only after the pipe is drained, so the child cannot be stuck writing; this also clears
  // away the finished process.
  waitpid(child, nullptr, 0);
  if (said.rfind("skip:", 0) == 0) GTEST_SKIP() << said;
  // Naming the picture, not its folder, shows that the folder was made and that writing the file
  // itself failed.
  EXPECT_NE(said.find(dir / "Morvane/2026-12-25/000000Z.png"), std::string::npos) << said;
  EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
  EXPECT_EQ(said.find("left:"), std::string::npos) << said;
}

// Two programs with --autosave --pictures on one folder, receiving the same
// signal: each saves at the same UTC seconds, choosing its name as the
// station does (the first of "HHMMSSZ.png", "-2", "-3"... not there yet)
// and then writing it. Whatever the other did in between, nothing is
// replaced: every picture of both is in the folder, whole, under a name of
// its own, and no temporary is left.
TEST(PictureFolder, TwoProgramsSavingInTheSameSecondKeepEveryPicture) {
  testing::TempDir dir;
  constexpr int kSeconds = 4, kEach = 12;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> programs;
  for (const char* program : {"a", "b"}) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) < 0) _exit(3);  // both start together
      PngPictureFolder folder(dir / "Morvane");
      std::vector<uint8_t> gray = Ramp();
      for (int second = 0; second < kSeconds; ++second)
        for (int k = 0; k < kEach; ++k) {
          const std::string stem = "2027-01-03/0615" + std::to_string(10 + second) + "Z";
          std::string name = stem + ".png";
          for (int n = 2; folder.Exists(name); ++n) name = stem + "-" + std::to_string(n) + ".png";
          std::fill(gray.begin(), gray.begin() + 160, static_cast<uint8_t>(k));
          try {
            folder.Write(name, gray.data(), 160, 120,
                         {{"Writer", std::string(program) + "-" + std::to_string(second) + "-" +
                                         std::to_string(k)}});
          } catch (const FileError&) {
            _exit(1);
          }
        }
      _exit(0);
    }
    programs.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // the end of the pipe: both read it at once
  for (const pid_t pid : programs) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
  }
  std::set<std::string> writers;
  std::vector<std::string> hidden;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "Morvane/2027-01-03")) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.') {
      hidden.push_back(name);
      continue;
    }
    ++files;
    const QImage saved(QString::fromStdString(entry.path().string()));
    ASSERT_EQ(saved.size(), QSize(160, 120)) << name << " is not a whole picture";
    const std::string writer = saved.text("Writer").toStdString();
    EXPECT_EQ(writer.substr(writer.rfind('-') + 1), std::to_string(qGray(saved.pixel(0, 0))))
        << name << ": its texts and its pixels from two pictures";
    writers.insert(writer);
  }
  EXPECT_EQ(files, 2 * kSeconds * kEach) << "pictures replaced";
  EXPECT_EQ(writers.size(), static_cast<size_t>(2 * kSeconds * kEach));
  EXPECT_TRUE(hidden.empty()) << hidden.front();
}

// Whatever already has the name (a link to a file elsewhere, a FIFO, a
// folder) is neither replaced nor written through: the picture takes the
// next name.
TEST(PictureFolder, ANameTakenByAnythingIsLeftAndTheNextTaken) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Morvane/2027-01-03");
  std::ofstream(dir / "elsewhere.txt") << "someone's notes\n";
  std::filesystem::create_symlink(dir / "elsewhere.txt", dir / "Morvane/2027-01-03/061510Z.png");
  ASSERT_EQ(mkfifo((dir / "Morvane/2027-01-03/061510Z-2.png").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "Morvane/2027-01-03/061510Z-3.png");
  PngPictureFolder folder(dir / "Morvane");
  const std::vector<uint8_t> gray = Ramp();
  EXPECT_EQ(folder.Write("2027-01-03/061510Z.png", gray.data(), 160, 120, {}),
            dir / "Morvane/2027-01-03/061510Z-4.png");
  std::ifstream notes(dir / "elsewhere.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "someone's notes\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "Morvane/2027-01-03/061510Z.png"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "Morvane/2027-01-03/061510Z-2.png"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "Morvane/2027-01-03/061510Z-3.png"));
}

}  // namespace
}  // namespace morvane::platform
