#pragma once

#include <QByteArray>

namespace velmora::backend {

// The X-Client-Info value: "velmora-desktop/<version>".
QByteArray clientInfo();

} // namespace velmora::backend
