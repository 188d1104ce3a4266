#pragma once

#include "shell/assetstore.h"

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>

namespace velmora::shell {

// Network access for the QML engine: the resource origin is answered from the asset store, every
// other address goes to the network as usual.
class ResourceNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit ResourceNetworkAccessManager(const AssetStore& store, QObject* parent = nullptr);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    const AssetStore& m_store;
};

class ResourceNetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    explicit ResourceNetworkFactory(const AssetStore& store) : m_store(store) {}
    QNetworkAccessManager* create(QObject* parent) override;

private:
    const AssetStore& m_store;
};

} // namespace velmora::shell
