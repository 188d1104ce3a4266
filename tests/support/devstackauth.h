#pragma once

#include "ui/backendtypes.h"

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif

#include <QAtomicInt>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace velmora {
class HostBridgeServices;
}
namespace velmora::backend {
class BackendClient;
class MemorySecretStore;
class SessionManager;
} // namespace velmora::backend
namespace velmora::testing {
class CountingNetwork;
}
namespace velmora::shell {
class HostServices;
}

// The real authentication path for view tests: a backend client on the devstack that the CTest
// fixture started (VELMORA_DEVSTACK_ENV), with the host services and a test browser in place of
// the system one, as the program wires them. The test browser walks the devstack's
// Google stand-in (its sign-in page, then the redirect page) and hands the velmora:// link to the
// host's deep links, as the operating system would.
class DevstackAuth : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend CONSTANT)
    Q_PROPERTY(QString demoEmail READ demoEmail CONSTANT)
    Q_PROPERTY(QString demoPassword READ demoPassword CONSTANT)
    Q_PROPERTY(bool autoconfirm READ autoconfirm CONSTANT)
    Q_PROPERTY(int authRequests READ authRequests)
    Q_PROPERTY(int browserVisits READ browserVisits)
    // What the test browser does on the sign-in page: "allow" with this address, or "cancel".
    Q_PROPERTY(QString browserEmail READ browserEmail WRITE setBrowserEmail)
    Q_PROPERTY(QString browserAction READ browserAction WRITE setBrowserAction)
public:
    explicit DevstackAuth(QObject* parent = nullptr);
    ~DevstackAuth() override;

    bool available() const { return m_client != nullptr; }
    velmora::backend::BackendClient* backend() const { return m_client.get(); }
    QString demoEmail() const { return m_demoEmail; }
    QString demoPassword() const { return m_demoPassword; }
    bool autoconfirm() const { return m_autoconfirm; }
    int authRequests() const;
    int browserVisits() const;
    QString browserEmail() const;
    void setBrowserEmail(const QString& email);
    QString browserAction() const;
    void setBrowserAction(const QString& action);

    // An address nobody has used yet.
    Q_INVOKABLE QString uniqueEmail(const QString& tag) const;
    Q_INVOKABLE void signOut();

private:
    static QCoro::Task<> endSession(velmora::backend::SessionManager& sessions);
    struct Browser;
    QString m_demoEmail;
    QString m_demoPassword;
    bool m_autoconfirm = true;
    Browser* m_browser = nullptr; // owned by the host services
    std::unique_ptr<velmora::testing::CountingNetwork> m_network;
    std::unique_ptr<velmora::backend::MemorySecretStore> m_store;
    std::unique_ptr<velmora::shell::HostServices> m_host;
    std::unique_ptr<velmora::HostBridgeServices> m_hostLinks;
    std::unique_ptr<velmora::backend::BackendClient> m_client;
};
