#pragma once

class QWidget;

namespace morvane::platform {

// Gives the window system the window's caption exactly as it is, an empty
// one included: for an empty caption Qt names the X window after the
// program ("morvane") in _NET_WM_NAME, which window managers show. Call
// from the window's show event, once it has its native window and before
// it is mapped; on other platforms it does nothing.
void KeepCaptionAsItIs(QWidget* window);

}  // namespace morvane::platform
