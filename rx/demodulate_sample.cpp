#include "rx/receiver_chain.h"

namespace morvane {

void DemodulateSample(ReceiverChain& rx, AppState& app, int32_t s) {
  // The picture stage never looks at last_i / last_q, so updating them
  // before it runs changes nothing.
  const float v = DemodulateValue(rx.demod, rx.peak_tracker, s);
  ProcessVideoSample(rx, app, v);
}

}  // namespace morvane
