#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/rx_image.h"
#include "rx/receiver_hooks.h"

namespace morvane::platform {
class AtomicFile;
}

namespace morvane::cli {

// What a receiving command writes; an empty name writes nothing.
struct FrameOutputNames {
  std::string picture;     // the picture of the last frame end
  std::string frames_dir;  // one picture per frame end that brings a new one
  std::string log;         // one JSON line per frame end; "-" is standard output
};

// The outputs of a receiving command, fed at every frame end of the
// receiver. Frame ends are numbered from 1 in the order they come; a frame
// picture is named after its frame end, frame-0001.png for the first, and
// is written only when it differs from the last one written there (the
// first from the black picture the receiver starts with).
class FrameOutputs {
 public:
  // Checks the names and prepares the files: the frames folder first,
  // created if missing (so the other outputs may lie in it) and refused if
  // it holds frame-*.png files already; then the picture and the log, which
  // go to hidden temporaries until Finish(). Throws UsageError or
  // platform::FileError, and then leaves no folder it made.
  explicit FrameOutputs(FrameOutputNames names);
  ~FrameOutputs();
  FrameOutputs(const FrameOutputs&) = delete;
  FrameOutputs& operator=(const FrameOutputs&) = delete;

  // `sample` counts the received samples from 0: the one in whose
  // processing the frame ended. `image` is the picture at that moment.
  void OnFrameEnd(int64_t sample, FrameEndCause cause, const RxImage& image);

  // Writes the picture of the last frame end and completes the log.
  void Finish();

  int64_t frame_ends() const { return frame_ends_; }
  int64_t pictures_written() const { return pictures_written_; }
  const FrameOutputNames& names() const { return names_; }

  static std::string FrameFileName(int64_t frame);
  // Whether `name` has the form of a frame picture: frame-*.png.
  static bool IsFrameFileName(const std::string& name);

 private:
  void WriteLog(const std::string& line);
  void PrepareFramesFolder();
  void RemoveFoldersMade();

  FrameOutputNames names_;
  std::unique_ptr<platform::AtomicFile> log_file_;
  RxImage last_image_{};
  RxImage last_written_{};
  int64_t frame_ends_ = 0;
  int64_t pictures_written_ = 0;
  bool finished_ = false;
  std::vector<std::string> folders_made_;  // the deepest last
};

}  // namespace morvane::cli
