/*
 * Runs the callback directly when nothing is loading, otherwise arms a signal and a timer with one
 * guarded callback.
 */
#include "app/showwhenready.h"

#include "ui/root/approotcontroller.h"

#include <QTimer>
#include <memory>

namespace velmora {

void showWhenReady(ui::AppRootController* root, QObject* context, int atLatestMs,
                   std::function<void()> show)
{
    if (!root || !root->loading()) {
        show();
        return;
    }
    // Each connection holds its own copy of the lambda, so the flag is shared; a plain bool would
    // let both copies run.
    auto once = [shown = std::make_shared<bool>(false), show = std::move(show)] {
        if (*shown)
            return;
        *shown = true;
        show();
    };
    QObject::connect(root, &ui::AppRootController::loadingChanged, context, once,
                     Qt::SingleShotConnection);
    QTimer::singleShot(atLatestMs, context, once);
}

} // namespace velmora
