#pragma once

#include <QCoroTask>

namespace velmora::testing {

// Runs a task to its end in a nested event loop and gives its value.
template <typename T> T run(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace velmora::testing
