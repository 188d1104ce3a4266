/*
 * Turns an assistant record into a map and back, with the same keys in both directions, so a key
 * renamed in one function must be renamed in the other. Reading does not fail: a value that is
 * missing or not a string becomes an empty text in a plain field and none in an optional one.
 */
#include "ui/assistant/assistantrecord.h"

namespace velmora::ui {

namespace {

QVariant optionalVariant(const std::optional<QString>& value)
{
    // A variant holding nullptr reaches QML as null, whereas an invalid variant would arrive as
    // undefined.
    return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}

std::optional<QString> optionalFrom(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    // A number such as 5 gives none, not "5". An empty string is still a value and stays distinct
    // from none.
    if (!value.isValid() || value.isNull() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString textFrom(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

QVariantMap assistantToVariant(const backend::Assistant& a)
{
    return {
        {QStringLiteral("id"), a.id},
        {QStringLiteral("name"), a.name},
        {QStringLiteral("purpose"), optionalVariant(a.purpose)},
        {QStringLiteral("category"), optionalVariant(a.category)},
        {QStringLiteral("role"), optionalVariant(a.role)},
        {QStringLiteral("personality"), optionalVariant(a.personality)},
        {QStringLiteral("context"), optionalVariant(a.context)},
        {QStringLiteral("owner_id"), a.ownerId},
        {QStringLiteral("status"), a.status},
    };
}

backend::Assistant assistantFromVariant(const QVariant& value)
{
    // Stays empty when the value is no map and cannot become one; each read below then finds no
    // key.
    QVariantMap map;
    if (value.typeId() == QMetaType::QVariantMap)
        map = value.toMap();
    else if (value.canConvert<QVariantMap>() && !value.isNull())
        map = value.toMap();
    backend::Assistant a;
    a.id = textFrom(map, QStringLiteral("id"));
    a.name = textFrom(map, QStringLiteral("name"));
    a.purpose = optionalFrom(map, QStringLiteral("purpose"));
    a.category = optionalFrom(map, QStringLiteral("category"));
    a.role = optionalFrom(map, QStringLiteral("role"));
    a.personality = optionalFrom(map, QStringLiteral("personality"));
    a.context = optionalFrom(map, QStringLiteral("context"));
    a.ownerId = textFrom(map, QStringLiteral("owner_id"));
    a.status = textFrom(map, QStringLiteral("status"));
    return a;
}

} // namespace velmora::ui
