#pragma once

#include "backend/backendclient.h"
#include "backend/sessionmanager.h"

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// The backend client as a type the views can pass around (never created from QML).
struct BackendClientForeign
{
    Q_GADGET
    QML_FOREIGN(velmora::backend::BackendClient)
    QML_NAMED_ELEMENT(BackendClient)
    QML_UNCREATABLE("BackendClient is provided from C++")
};

struct SessionManagerForeign
{
    Q_GADGET
    QML_FOREIGN(velmora::backend::SessionManager)
    QML_NAMED_ELEMENT(SessionManager)
    QML_UNCREATABLE("SessionManager is provided from C++")
};

} // namespace velmora::ui
