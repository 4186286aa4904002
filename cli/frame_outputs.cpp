/*
 * Turns the receiver's frame ends into files: a picture per changed frame, a JSON log line for
 * each end, and one final picture. The constructor checks names and prepares the folder and log
 * before any audio is handled, OnFrameEnd numbers and writes as frames come, and Finish writes the
 * last image and then commits the log. Folders made on the way are remembered in folders_made_,
 * which the constructor's error path and the destructor use to undo them. The finished_ flag tells
 * the destructor whether the run got as far as Finish.
 */
#include "cli/frame_outputs.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "frontend/errors.h"
#include "cli/frontend_names.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_error.h"
#include "platform/files/picture_file.h"

namespace morvane::cli {

namespace fs = std::filesystem;

// Four digits are a minimum: 7 gives frame-0007.png and 12345 gives frame-12345.png. Even the
// longest 64-bit number makes 30 characters, which fits the buffer with its terminator.
std::string FrameOutputs::FrameFileName(int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04lld.png", static_cast<long long>(frame));
  return name;
}

// Looser than FrameFileName: the part after "frame-" need not be a number, so frame-x.png counts
// as well. The case matters, so frame-0001.PNG does not.
bool FrameOutputs::IsFrameFileName(const std::string& name) {
  return name.rfind("frame-", 0) == 0 && fs::path(name).extension() == ".png";
}

FrameOutputs::FrameOutputs(FrameOutputNames names) : names_(std::move(names)) {
  if (names_.picture == "-") throw UsageError("the picture cannot go to standard output");
  if (!names_.picture.empty()) platform::CheckPictureOutputName(names_.picture);
  // When a constructor throws, the destructor does not run, so the folders made so far have to be
  // removed here before the error goes on.
  try {
    if (!names_.frames_dir.empty()) PrepareFramesFolder();
    if (!names_.picture.empty()) platform::CheckCanCreate(names_.picture);
    if (!names_.log.empty() && names_.log != "-")
      log_file_ = std::make_unique<platform::AtomicFile>(names_.log);
  } catch (...) {
    RemoveFoldersMade();
    throw;
  }
}

void FrameOutputs::PrepareFramesFolder() {
  std::error_code ec;
  const fs::path dir(names_.frames_dir);
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
    throw platform::UnusableFile(names_.frames_dir, "exists and is not a folder");
  if (fs::is_directory(dir, ec)) {
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (IsFrameFileName(name))
        throw platform::UnusableFile(names_.frames_dir,
                                     "holds frame pictures already (" + name +
                                         "); choose an empty folder");
    }
    // If the folder cannot be opened, the iterator equals the end iterator and the loop is
    // skipped, so the failure shows only in ec.
    if (ec) throw platform::UnusableFile(names_.frames_dir, "cannot be read: " + ec.message());
    return;
  }
  // Each missing folder on the way, outermost first, so that a failed run
  // can take away exactly what it made.
  std::vector<fs::path> missing;
  // Walks up to the nearest folder that exists. With /data there, /data/a/b collects /data/a/b and
  // then /data/a; the loop below goes through them backwards, so each parent exists before its
  // child.
  for (fs::path p = fs::absolute(dir, ec).lexically_normal(); !p.empty() && !fs::exists(p, ec);
       p = p.parent_path()) {
    missing.push_back(p);
    // The root is its own parent, so without this test the walk could go round for ever.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!fs::create_directory(*it, ec) && ec)
      throw platform::UnwritableFile(names_.frames_dir, "cannot be created: " + ec.message());
    // Recorded one by one, so that if a deeper folder fails, the constructor's handler can still
    // remove the outer ones.
    folders_made_.push_back(it->string());
  }
}

void FrameOutputs::RemoveFoldersMade() {
  // Only while empty: a frame written stays.
  std::error_code ec;
  // Deepest first, since a folder can't be removed while it holds another. Once one stays, its
  // parents are not empty either, so the loop stops.
  for (auto it = folders_made_.rbegin(); it != folders_made_.rend(); ++it)
    if (!fs::remove(*it, ec)) break;
  folders_made_.clear();
}

FrameOutputs::~FrameOutputs() {
  // A run that failed before writing any frame leaves no empty folder.
  if (!finished_) RemoveFoldersMade();
}

void FrameOutputs::WriteLog(const std::string& line) {
  if (log_file_) {
    log_file_->Write(line.data(), line.size());
  } else if (names_.log == "-") {
    platform::WriteToStdout(line.data(), line.size());
  }
}

void FrameOutputs::OnFrameEnd(int64_t sample, FrameEndCause cause,
                              const RxImage& image) {
  // Each frame end takes a number, even when no picture is written, so file names can have gaps:
  // if the second end brings the same image as the first, the next new one is frame-0003.png.
  ++frame_ends_;
  last_image_ = image;
  std::string file;
  if (!names_.frames_dir.empty() && image != last_written_) {
    file = FrameFileName(frame_ends_);
    platform::WritePicture((fs::path(names_.frames_dir) / file).string(), image.bytes.data(),
                           RxImage::kWidth, RxImage::kHeight);
    last_written_ = image;
    ++pictures_written_;
  }
  if (names_.log.empty()) return;
  char line[160];
  // The last three strings make either null or a quoted file name. The name needs no escaping
  // because FrameFileName made it, and it is given without its folder. The longest possible line
  // is about 124 characters, within the buffer.
  std::snprintf(line, sizeof line, "{\"frame\": %lld, \"sample\": %lld, \"cause\": \"%s\", \"file\": %s%s%s}\n",
                static_cast<long long>(frame_ends_), static_cast<long long>(sample),
                cause == FrameEndCause::sync ? "sync" : "count",
                file.empty() ? "null" : "\"", file.c_str(), file.empty() ? "" : "\"");
  WriteLog(line);
}

void FrameOutputs::Finish() {
  // A second call does nothing. If no frame ended, last_image_ still has its initial value, and
  // that is written as the picture.
  if (finished_) return;
  finished_ = true;
  if (!names_.picture.empty())
    platform::WritePicture(names_.picture, last_image_.bytes.data(), RxImage::kWidth,
                           RxImage::kHeight);
  // The log is committed last, so a failure to write the picture leaves it uncommitted.
  if (log_file_) log_file_->Commit();
}

}  // namespace morvane::cli
