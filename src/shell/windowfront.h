#pragma once

#include <chrono>

class QWindow;

namespace velmora::shell {

// Brings the window to the user, as when a link arrives for it from the browser: out of the
// minimised state, on top and focused. A window manager may keep the focus with the program the
// user works in; if the window has not become active within focusWait, it asks for attention
// instead (until it is activated).
void bringToFront(QWindow& window,
                  std::chrono::milliseconds focusWait = std::chrono::milliseconds(1000));

} // namespace velmora::shell
