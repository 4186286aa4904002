#include "platform/files/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_error.h"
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

}  // namespace
}  // namespace morvane::platform
