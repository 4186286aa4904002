// The received pictures' folder: a picture written whole with its texts,
// its day folder made; a folder that cannot be made or a full disk throws,
// naming the place and the reason, and leaves no part of the file; the
// pictures listed newest first, "-10" after "-9".
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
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

}  // namespace
}  // namespace morvane::platform
