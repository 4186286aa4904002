#pragma once
#include <cstdint>
#include <string>

namespace morvane::platform {

// The main window as the program's steps address it.
class Shell {
 public:
  virtual ~Shell() = default;
  // The 500 ms tick on the user-interface thread.
  virtual void SetTimer(int period_ms) = 0;
  virtual void KillTimer() = 0;
  // Modal, owned by the main window, one OK button. Ticks go on meanwhile,
  // but not when the tick itself opened it: the tick uses NoticeBox.
  virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
  // The same box, its text in the window's words: standard error gets
  // `text` as it is.
  virtual void WordedBox(const std::string& text, const std::string& words, const std::string& caption) {
    (void)words;
    MessageBox(text, caption);
  }
  // A box that waits for nobody: shown beside the window, also on standard
  // error, and the tick, reception and the release of the radio go on.
  // For what happens on its own (a device that stopped); EndNoticeBox
  // closes the one with `text` once it is no longer so.
  virtual void NoticeBox(const std::string& text, const std::string& caption) = 0;
  virtual void EndNoticeBox(const std::string& text) = 0;
  // A line for what needs no box (standard error, where the program was
  // started from).
  virtual void Note(const std::string& text) = 0;
  // One of the program's dialogs, modal, served by DialogProc.
  virtual void DialogBox(int dialog_id) = 0;
  // Ends the message loop; the timer and the child windows go with it.
  virtual void DestroyMainWindow() = 0;
};

// An open dialog as DialogProc ends it.
class Dialog {
 public:
  virtual ~Dialog() = default;
  virtual void End(int result) = 0;
};

}  // namespace morvane::platform
