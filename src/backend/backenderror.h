#pragma once

#include <QString>
#include <optional>

namespace velmora::backend {

// What a table request yields instead of data.
struct BackendError
{
    QString message;
    QString code;                   // may be empty
    std::optional<QString> details; // none when absent or null
    std::optional<QString> hint;
    int status = 0; // 0 when no response arrived
};

} // namespace velmora::backend
