/*
 * Holds the one shared call table, built empty on first use.
 */
#include "platform/ui_calls.h"

namespace morvane::platform {

UiCalls& Ui() {
  static UiCalls calls;
  return calls;
}

}  // namespace morvane::platform
