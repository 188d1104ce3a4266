/*
 * Turns JSON rows into plain records. Each fromJson() first takes the value as an object; anything
 * else counts as an empty object, so the record comes out with empty text and no optional values.
 * Two helpers settle how an unusable member looks: empty text for plain fields, none for optional
 * ones. No error is reported to the caller.
 */
#include "backend/records.h"

namespace velmora::backend {

namespace {

// A number is not converted: an id sent as 7 rather than "7" gives empty text.
QString text(const QJsonObject& row, QLatin1StringView key)
{
    const auto value = row.value(key);
    return value.isString() ? value.toString() : QString();
}

std::optional<QString> optionalText(const QJsonObject& row, QLatin1StringView key)
{
    const auto value = row.value(key);
    // An empty JSON string stays a present, empty value; null, a missing member or another type
    // gives none.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

Assistant Assistant::fromJson(const QJsonValue& value)
{
    const auto row = value.toObject();
    Assistant a;
    a.id = text(row, QLatin1StringView("id"));
    a.name = text(row, QLatin1StringView("name"));
    a.purpose = optionalText(row, QLatin1StringView("purpose"));
    a.category = optionalText(row, QLatin1StringView("category"));
    a.role = optionalText(row, QLatin1StringView("role"));
    a.personality = optionalText(row, QLatin1StringView("personality"));
    a.context = optionalText(row, QLatin1StringView("context"));
    a.ownerId = text(row, QLatin1StringView("owner_id"));
    a.status = text(row, QLatin1StringView("status"));
    a.createdAt = text(row, QLatin1StringView("created_at"));
    return a;
}

Task Task::fromJson(const QJsonValue& value)
{
    const auto row = value.toObject();
    Task t;
    t.id = text(row, QLatin1StringView("id"));
    t.userId = text(row, QLatin1StringView("user_id"));
    t.assistantId = text(row, QLatin1StringView("assistant_id"));
    t.title = text(row, QLatin1StringView("title"));
    t.status = text(row, QLatin1StringView("status"));
    t.output = optionalText(row, QLatin1StringView("output"));
    t.createdAt = text(row, QLatin1StringView("created_at"));
    return t;
}

Profile Profile::fromJson(const QJsonValue& value)
{
    const auto row = value.toObject();
    Profile p;
    p.id = text(row, QLatin1StringView("id"));
    p.plan = optionalText(row, QLatin1StringView("plan"));
    p.billingCycle = optionalText(row, QLatin1StringView("billing_cycle"));
    p.fullName = optionalText(row, QLatin1StringView("full_name"));
    return p;
}

ChatSummary ChatSummary::fromJson(const QJsonValue& value)
{
    const auto row = value.toObject();
    // Filled by position, so the order must follow the struct's declaration; both members are
    // QString and a swap would still compile.
    return {text(row, QLatin1StringView("id")), text(row, QLatin1StringView("title"))};
}

ChatMessage ChatMessage::fromJson(const QJsonValue& value)
{
    const auto row = value.toObject();
    return {text(row, QLatin1StringView("role")), text(row, QLatin1StringView("content"))};
}

WorkforceItem WorkforceItem::fromJson(const QJsonValue& value)
{
    const auto row = value.toObject();
    WorkforceItem item;
    item.userId = text(row, QLatin1StringView("user_id"));
    const auto embedded = row.value(QLatin1StringView("assistants"));
    // Checked here because Assistant::fromJson() turns null into an assistant with empty fields,
    // which assistantsOf() would then keep.
    if (embedded.isObject())
        item.assistant = Assistant::fromJson(embedded);
    return item;
}

QList<Assistant> assistantsOf(const QList<WorkforceItem>& items)
{
    QList<Assistant> assistants;
    for (const auto& item : items) {
        // Dropped rows make the result shorter than `items`, so indexes into the two lists need
        // not match.
        if (item.assistant)
            assistants.append(*item.assistant);
    }
    return assistants;
}

} // namespace velmora::backend
