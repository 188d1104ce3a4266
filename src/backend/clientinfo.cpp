/*
 * Builds the client identity from the configured version, without a RequestSender.
 */
#include "backend/clientinfo.h"

#include "appconfig.h"

namespace velmora::backend {

QByteArray clientInfo()
{
    return QByteArray("velmora-desktop/") + config::kVersion;
}

} // namespace velmora::backend
