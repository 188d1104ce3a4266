#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace velmora::backend {

// Rows of the backend tables as the views keep them. Every reader is defensive: a member that is
// missing or of the wrong type becomes empty text or none, never a failure.

// A row of `assistants`.
struct Assistant
{
    QString id;
    QString name;
    std::optional<QString> purpose;
    std::optional<QString> category;
    std::optional<QString> role;
    std::optional<QString> personality;
    std::optional<QString> context;
    QString ownerId;
    QString status; // only read by the own-assistants list
    QString createdAt;

    static Assistant fromJson(const QJsonValue& value);
    friend bool operator==(const Assistant&, const Assistant&) = default;
};

// A row of `tasks`.
struct Task
{
    QString id;
    QString userId;
    QString assistantId;
    QString title;
    QString status; // set by the backend only
    std::optional<QString> output;
    QString createdAt;

    static Task fromJson(const QJsonValue& value);
    friend bool operator==(const Task&, const Task&) = default;
};

// A row of `profiles`. Plan and billing cycle stay none when absent; the views pick the defaults.
struct Profile
{
    QString id;
    std::optional<QString> plan;
    std::optional<QString> billingCycle;
    std::optional<QString> fullName;

    static Profile fromJson(const QJsonValue& value);
    friend bool operator==(const Profile&, const Profile&) = default;
};

// A row of `quorvane_chats`, reduced to what the views keep.
struct ChatSummary
{
    QString id;
    QString title;

    static ChatSummary fromJson(const QJsonValue& value);
    friend bool operator==(const ChatSummary&, const ChatSummary&) = default;
};

// A row of `quorvane_messages`, reduced to what the views keep.
struct ChatMessage
{
    QString role; // "user" or "assistant"
    QString content;

    static ChatMessage fromJson(const QJsonValue& value);
    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// A row of `workforce_items` with its embedded `assistants` row, which is none when the backend
// could not give it (null, missing, or not an object).
struct WorkforceItem
{
    QString userId;
    std::optional<Assistant> assistant;

    static WorkforceItem fromJson(const QJsonValue& value);
    friend bool operator==(const WorkforceItem&, const WorkforceItem&) = default;
};

// The rows of an answer in the order received. Anything but an array gives no rows; elements
// that are not objects are not rows and are skipped.
template <typename Record> QList<Record> recordsFromJson(const QJsonValue& value)
{
    QList<Record> rows;
    if (!value.isArray())
        return rows;
    const auto array = value.toArray();
    rows.reserve(array.size());
    for (const auto& element : array) {
        if (element.isObject())
            rows.append(Record::fromJson(element));
    }
    return rows;
}

// The assistants of a workforce, in order, without the rows whose assistant could not be read.
QList<Assistant> assistantsOf(const QList<WorkforceItem>& items);

} // namespace velmora::backend
