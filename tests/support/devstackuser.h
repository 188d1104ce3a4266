#pragma once

#include "ui/backendtypes.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QNetworkAccessManager;
namespace velmora::backend {
class MemorySecretStore;
}

// One signed-in user of the devstack that the CTest fixture started, with the backend client the
// views under test use, and the setup writes that no view makes (through the REST service as the
// user, or as the database owner for what only the service may do).
class DevstackUser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(velmora::backend::BackendClient* backend READ backend NOTIFY signedInChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY signedInChanged)
    Q_PROPERTY(QString email READ email NOTIFY signedInChanged)
    // { id, email } as the views take it.
    Q_PROPERTY(QVariantMap session READ session NOTIFY signedInChanged)
public:
    explicit DevstackUser(QObject* parent = nullptr);
    ~DevstackUser() override;

    bool available() const;
    velmora::backend::BackendClient* backend() const { return m_client.get(); }
    QString userId() const { return m_userId; }
    QString email() const { return m_email; }
    QVariantMap session() const;

    // "demo" or "second": the fixture's users with their demo data.
    Q_INVOKABLE bool signInAs(const QString& who);
    // A new account with nothing of its own.
    Q_INVOKABLE bool signUpFresh(const QString& tag);
    // This address: signed up, or signed in when it exists already.
    Q_INVOKABLE bool signUpOrIn(const QString& email, const QString& password);

    // Inserts a row of `assistants` owned by this user (fields as columns); its id or "".
    Q_INVOKABLE QString createAssistant(const QVariantMap& fields);
    Q_INVOKABLE bool addToWorkforce(const QString& assistantId);
    // Runs SQL as the database owner; `vars` become psql variables (:'name'). Output or
    // "ERROR".
    Q_INVOKABLE QString sql(const QString& statement, const QVariantMap& vars = {});
    // A task of this user with any status and output, held back from the worker; its id.
    Q_INVOKABLE QString insertTask(const QString& assistantId, const QString& title,
                                   const QString& status, const QString& output);

signals:
    void signedInChanged();

private:
    bool connect();
    bool finishSignIn(const QString& email);
    QString insertRow(const QString& table, const QVariantMap& row);

    QHash<QString, QString> m_env;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<velmora::backend::MemorySecretStore> m_store;
    std::unique_ptr<velmora::backend::BackendClient> m_client;
    QString m_userId;
    QString m_email;
};
