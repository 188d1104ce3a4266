#pragma once

#include <QAtomicInt>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace velmora::testing {

// Counts the Auth requests a client starts, at the moment it starts them: proof that a refused
// form or a second press sent none, without waiting for something that never comes.
class CountingNetwork : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;
    int authRequests() const { return m_authRequests.loadRelaxed(); }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* data) override
    {
        if (request.url().path().startsWith(QLatin1String("/auth/v1/")))
            m_authRequests.ref();
        return QNetworkAccessManager::createRequest(op, request, data);
    }

private:
    QAtomicInt m_authRequests;
};

} // namespace velmora::testing
