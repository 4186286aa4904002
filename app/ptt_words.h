#pragma once
// What keying reports, in the window's language (English words are the
// ones morvane-cli prints).
#include <string>

#include "tx/ptt_keying.h"

namespace morvane {

std::string PttLabelWords(const PttLabel& label);
std::string PttReasonWords(const PttReason& reason);

}  // namespace morvane
