#pragma once

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif

namespace velmora::backend {

// Lets a coroutine run on by itself; it keeps its own frame alive until it finishes.
inline void detach(QCoro::Task<>&& task)
{
    QCoro::Task<> dropped = std::move(task);
}

} // namespace velmora::backend
