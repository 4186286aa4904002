// FrameOutputs fed directly, as a live receiver feeds it.
#include "cli/frame_outputs.h"

#include <gtest/gtest.h>

#include "frontend/errors.h"
#include "cli/frontend_names.h"
#include "platform/files/file_error.h"
#include "platform/files/picture_file.h"
#include "support/temp_dir.h"

namespace morvane::cli {
namespace {

using testing::TempDir;

// Drives FrameOutputs without a receiver, handing it frame ends with pictures of one even value
// from Filled and then looking at the files it made. A run is construction, any number of
// OnFrameEnd calls, and Finish, which brings the log into place; the tests cover a finished run,
// one dropped without Finish, and names refused by the constructor.
RxImage Filled(uint8_t value) {
  RxImage image;
  image.bytes.fill(value);
  return image;
}

TEST(FrameOutputs, WritesAPictureOnlyWhenItChangesAndLogsEveryFrameEnd) {
  TempDir dir;
  FrameOutputs outputs({dir / "last.ppm", dir / "frames", dir / "log.jsonl"});
  outputs.OnFrameEnd(0, FrameEndCause::count, RxImage{});     // black, as at the start
  outputs.OnFrameEnd(51, FrameEndCause::sync, Filled(90));    // new
  outputs.OnFrameEnd(7920, FrameEndCause::count, Filled(90)); // the same again
  outputs.OnFrameEnd(8000, FrameEndCause::sync, Filled(40));  // new
  outputs.OnFrameEnd(9000, FrameEndCause::sync, RxImage{});   // black, new against 40
  EXPECT_FALSE(std::filesystem::exists(dir / "log.jsonl"));   // until Finish
  outputs.Finish();

  // Frame ends and pictures are counted apart: five ends, but the first and third brought no
  // change.
  EXPECT_EQ(outputs.frame_ends(), 5);
  EXPECT_EQ(outputs.pictures_written(), 3);
  std::vector<uint8_t> log = testing::ReadBytes(dir / "log.jsonl");
  // A file is numbered after its frame, not after the pictures written so far, so 0001 and 0003
  // are missing from the folder and have null in the log.
  EXPECT_EQ(std::string(log.begin(), log.end()),
            "{\"frame\": 1, \"sample\": 0, \"cause\": \"count\", \"file\": null}\n"
            "{\"frame\": 2, \"sample\": 51, \"cause\": \"sync\", \"file\": \"frame-0002.png\"}\n"
            "{\"frame\": 3, \"sample\": 7920, \"cause\": \"count\", \"file\": null}\n"
            "{\"frame\": 4, \"sample\": 8000, \"cause\": \"sync\", \"file\": \"frame-0004.png\"}\n"
            "{\"frame\": 5, \"sample\": 9000, \"cause\": \"sync\", \"file\": \"frame-0005.png\"}\n");
  EXPECT_EQ(testing::NamesIn(dir / "frames"),
            (std::vector<std::string>{"frame-0002.png", "frame-0004.png", "frame-0005.png"}));
  EXPECT_EQ(platform::ReadPictureBottomUp(dir / "frames/frame-0004.png", 160, 120),
            std::vector<uint8_t>(RxImage::kBytes, 40));
  // The last picture is the black one of frame 5, not the 40 before it.
  EXPECT_EQ(platform::ReadPictureBottomUp(dir / "last.ppm", 160, 120),
            std::vector<uint8_t>(RxImage::kBytes, 0));
}

TEST(FrameOutputs, AbandonedRunLeavesNoLogNoPictureAndNoEmptyFolder) {
  TempDir dir;
  {
    FrameOutputs outputs({dir / "last.png", dir / "frames", dir / "log.jsonl"});
    // Black equals the starting picture, so no frame file is written and the folder is still empty
    // when the object goes out of scope without Finish.
    outputs.OnFrameEnd(0, FrameEndCause::count, RxImage{});
  }
  EXPECT_TRUE(dir.Names().empty());
}

TEST(FrameOutputs, BadNamesAreRefusedBeforeAnything) {
  TempDir dir;
  std::filesystem::create_directory(dir / "used");
  testing::WriteBytes(dir / "used/frame-0001.png", {1});
  testing::WriteBytes(dir / "file", {1});
  EXPECT_THROW(FrameOutputs({dir / "x.gif", "", ""}), platform::FileError);
  EXPECT_THROW(FrameOutputs({"-", "", ""}), UsageError);
  EXPECT_THROW(FrameOutputs({"", dir / "used", ""}), platform::FileError);
  EXPECT_THROW(FrameOutputs({"", dir / "file", ""}), platform::FileError);
  // The refused constructors must have added nothing; the two names are the test's own.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"file", "used"}));
}

}  // namespace
}  // namespace morvane::cli
