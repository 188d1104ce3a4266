#pragma once

#include <QObject>
#include <functional>

namespace velmora {

namespace ui {
class AppRootController;
}

// Calls `show` once the root knows which screen it shows: at once when it knows already (or
// there is no root controller), else when its stored session has been read, or after
// `atLatestMs` whatever it knows, whichever comes first; never twice, and never once `context`
// is gone.
void showWhenReady(ui::AppRootController* root, QObject* context, int atLatestMs,
                   std::function<void()> show);

} // namespace velmora
