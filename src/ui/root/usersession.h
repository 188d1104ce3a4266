#pragma once

#include "backend/session.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velmora::ui {

// The signed-in user as the views know it: only the id and the e-mail address are ever read.
struct UserSession
{
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString email MEMBER email)
public:
    QString id;
    QString email;

    bool operator==(const UserSession&) const = default;

    static std::optional<UserSession> of(const std::optional<backend::Session>& session)
    {
        if (!session)
            return std::nullopt;
        return UserSession{session->userId, session->email};
    }
};

} // namespace velmora::ui
