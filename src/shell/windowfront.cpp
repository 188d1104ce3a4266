#include "shell/windowfront.h"

#include <QTimer>
#include <QWindow>

namespace velmora::shell {

void bringToFront(QWindow& window, std::chrono::milliseconds focusWait)
{
    if (window.windowStates() & Qt::WindowMinimized)
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.raise();
    window.requestActivate();
    // Activation is answered later, if at all; the timer goes with the window.
    QTimer::singleShot(focusWait, &window, [&window] {
        if (!window.isActive())
            window.alert(0);
    });
}

} // namespace velmora::shell
