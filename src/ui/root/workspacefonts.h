#pragma once

#include <QFont>
#include <QList>

namespace velmora::ui {

// The fonts the signed-in workspace's first screen sets its texts in (the sidebar, the chat
// view's welcome and the composer), each once. They mirror those views; a test holds them to
// them.
QList<QFont> workspaceFonts();

} // namespace velmora::ui
