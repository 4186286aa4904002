#pragma once
// Rigs that write down what they are asked, into the same call log as the
// recording serial layer when given one: "rig open MODEL DEVICE", "rig PTT
// 1", "rig close".
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rig.h"

namespace morvane::testing {

class StandInRigs : public platform::Rigs {
 public:
  explicit StandInRigs(std::vector<std::string>* log = nullptr) : log_(log ? log : &own_) {}

  std::map<int32_t, std::string> open_fails;  // model -> Hamlib's reason
  std::string refuse;                         // non-empty: every PTT change fails so
  bool keyed = false;
  bool open = false;

  platform::RigOpenResult Open(const platform::RigAddress& a) override {
    log_->push_back("rig open " + std::to_string(a.model) + " " + a.device);
    platform::RigOpenResult r;
    r.name = a.model == 1 ? "Hamlib Dummy" : "Rig " + std::to_string(a.model);
    if (auto f = open_fails.find(a.model); f != open_fails.end()) {
      r.reason = f->second;
      return r;
    }
    open = true;
    r.rig = std::make_unique<StandInRig>(*this);
    return r;
  }

  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(*log_);
    return out;
  }

 private:
  class StandInRig : public platform::Rig {
   public:
    explicit StandInRig(StandInRigs& rigs) : rigs_(rigs) {}
    ~StandInRig() override {
      rigs_.log_->push_back("rig close");
      rigs_.open = false;
    }
    platform::RigResult SetPtt(bool on) override {
      rigs_.log_->push_back(std::string("rig PTT ") + (on ? "1" : "0"));
      if (!rigs_.refuse.empty()) return {false, rigs_.refuse};
      rigs_.keyed = on;
      return {true, ""};
    }
    platform::RigResult GetPtt(bool& on) override {
      on = rigs_.keyed;
      return {true, ""};
    }

   private:
    StandInRigs& rigs_;
  };

  std::vector<std::string> own_;
  std::vector<std::string>* log_;
};

}  // namespace morvane::testing
