#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace velmora::backend {

// A JSON object whose members go on the wire in the order they were added
// (QJsonObject would sort them).
class OrderedJsonObject
{
public:
    OrderedJsonObject& add(const QString& name, const QJsonValue& value)
    {
        m_members.append({name, value});
        return *this;
    }
    QByteArray toJson() const;

private:
    QList<QPair<QString, QJsonValue>> m_members;
};

// Compact JSON text of any value, scalars included.
QByteArray jsonText(const QJsonValue& value);

} // namespace velmora::backend
