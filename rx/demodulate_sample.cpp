#include "rx/receiver_chain.h"

namespace morvane {

void DemodulateSample(ReceiverChain& rx, int32_t s) {
  // The picture stage never looks at last_i / last_q, so updating them
  // before it runs changes nothing.
  const float v = DemodulateValue(rx.demod, rx.peak_tracker, s);
  ProcessVideoSample(rx, v);
}

void DemodulateSamples(ReceiverChain& rx, const uint8_t* bytes, size_t n) {
  float values[kDemodBlock];
  while (n > 0) {
    const size_t run = n < kDemodBlock ? n : kDemodBlock;
    DemodulateBlock(rx.demod, rx.peak_tracker, bytes, run, values);
    ProcessVideoSamples(rx, values, run);
    bytes += run;
    n -= run;
  }
}

}  // namespace morvane
