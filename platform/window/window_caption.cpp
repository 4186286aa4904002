/*
 * Replaces the _NET_WM_NAME property of an untitled window with an empty string, over the X
 * connection Qt itself uses. Without XCB support built in, it does nothing.
 */
#include "platform/window/window_caption.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#ifdef MORVANE_HAVE_XCB
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#endif

namespace morvane::platform {

#ifdef MORVANE_HAVE_XCB
namespace {

// Waits for the server's reply, which the caller must free; a failed request gives XCB_ATOM_NONE.
// The 0 has the server create a name it does not know yet.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

}  // namespace
#endif

void KeepCaptionAsItIs(QWidget* window) {
#ifdef MORVANE_HAVE_XCB
  if (!window || !window->windowTitle().isEmpty()) return;  // Qt writes a caption as it is
  // Null when Qt runs on a platform other than X11.
  const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* connection = x11->connection();
  const xcb_atom_t name = Atom(connection, "_NET_WM_NAME");
  const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
  if (name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                      name, utf8, 8, 0, "");
  // XCB buffers requests, so the change is pushed out now.
  xcb_flush(connection);
#else
  (void)window;
#endif
}

}  // namespace morvane::platform
