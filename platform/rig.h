#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace morvane::platform {

// Hamlib's network rig: a rigctld reached over TCP at HOST:PORT.
inline constexpr int32_t kRigctldModel = 2;

// A radio keyed by CAT commands: which rig, and where it is reached.
struct RigAddress {
  int32_t model = 0;    // Hamlib's rig model number
  std::string device;   // the rig's port: a device path, or HOST:PORT for rigctld
  int32_t baud = 0;     // the serial speed; 0 leaves the model's own
  bool operator==(const RigAddress&) const = default;
};

// Why a rig failed, as data, for a window that says it in its own words;
// RigWhyText gives the English that `reason` carries.
enum class RigTrouble : uint8_t {
  own,         // Hamlib's or the system's own words, in `text`
  no_model,    // Hamlib has no rig model `number`
  no_answer,   // no answer within `number` ms (and, `given_up`, left)
  given_up,    // it stopped answering earlier and was left
  permission,  // a serial device not ours: the dialout group
  stopped,     // a stop came while it opened
  no_cat,      // a program without CAT keying
  // A release not confirmed, the radio possibly keyed: no answer within
  // kRigReleaseBoundMs over `number` connections (the last reason in
  // `text`, as given), or the release's own reason in `text`.
  release_unanswered,
  may_be_keyed,
};
struct RigWhy {
  RigTrouble trouble = RigTrouble::own;
  int32_t number = 0;
  bool given_up = false;
  std::string text;
  bool operator==(const RigWhy&) const = default;
};

// "3 s", "1.5 s": a time in whole seconds and tenths.
inline std::string SecondsNumber(int ms) {
  const int whole = ms / 1000, tenths = ms % 1000 / 100;
  return std::to_string(whole) + (tenths ? "." + std::to_string(tenths) : "");
}

// A release goes on, on a new connection where the old one no longer
// answers, until the rig answers or this much time has passed.
inline constexpr int kRigReleaseBoundMs = 5000;

inline std::string RigWhyText(const RigWhy& why) {
  switch (why.trouble) {
    case RigTrouble::own:
      return why.text;
    case RigTrouble::no_model:
      return "Hamlib has no rig model " + std::to_string(why.number);
    case RigTrouble::no_answer:
      return "the rig did not answer within " + SecondsNumber(why.number) + " s" +
             (why.given_up ? ", given up" : "");
    case RigTrouble::given_up:
      return "the rig stopped answering earlier and was given up";
    case RigTrouble::permission:
      return "permission denied; serial ports belong to the 'dialout' group: add your user to it "
             "(sudo usermod -aG dialout $USER) and log in again";
    case RigTrouble::stopped:
      return "stopped while opening";
    case RigTrouble::no_cat:
      return "no CAT keying in this program";
    case RigTrouble::release_unanswered:
      return "the rig may still be keyed: no answer to the release within " + SecondsNumber(kRigReleaseBoundMs) +
             " s" + (why.number > 1 ? " on " + std::to_string(why.number) + " connections" : "") +
             (why.text.empty() ? "" : " (" + why.text + ")");
    case RigTrouble::may_be_keyed:
      return "the rig may still be keyed: " + why.text;
  }
  return why.text;
}

// What a rig call came to: done, or Hamlib's reason (or ours, for a rig
// that did not answer in time).
struct RigResult {
  bool ok = false;
  std::string reason;
  // No answer came in time: the rig may yet carry the command out (a key
  // command late is a radio possibly keyed).
  bool unanswered = false;
  RigWhy why = {};  // `reason` as data; RigTrouble::own: `reason` is all there is
};

// A failed call's result from why it failed.
inline RigResult RigFailed(RigWhy why, bool unanswered = false) {
  RigResult r;
  r.reason = RigWhyText(why);
  r.unanswered = unanswered;
  r.why = std::move(why);
  return r;
}

// One open rig. Every call is bounded in time: a rig that does not answer
// is given up, and later keys and reads fail at once; a release is tried
// again on a new connection (within kRigReleaseBoundMs). Destroying it
// closes the rig, bounded too.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual RigResult SetPtt(bool on) = 0;
  // What the rig says of its PTT.
  virtual RigResult GetPtt(bool& on) = 0;
};

struct RigOpenResult {
  std::unique_ptr<Rig> rig;  // null when the rig could not be opened
  std::string reason;        // why not
  RigWhy why = {};           // the same as data; RigTrouble::own: `reason` is all there is
  std::string name;          // the model for the user: "Hamlib Dummy", "Yaesu FT-817"
};

class Rigs {
 public:
  virtual ~Rigs() = default;
  virtual RigOpenResult Open(const RigAddress& address) = 0;
};

// The reason an open gives when it was abandoned for a stop.
inline constexpr const char* kRigOpenStopped = "stopped while opening";

}  // namespace morvane::platform
