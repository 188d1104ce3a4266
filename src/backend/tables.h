#pragma once

#include "records.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace velmora::backend {

// One table request as data: what the operation sends, before headers and encoding are added.
struct TableRequest
{
    QByteArray method;
    QString table;
    QString select; // as written; blanks are stripped when encoded
    QList<QPair<QString, QString>> eq;
    QString orderColumn;
    bool orderDescending = false;
    std::optional<int> limit;
    bool singleObject = false;
    bool returnRepresentation = false;
    std::optional<QByteArray> body; // exact JSON text, members in their wire order
};

// The edited settings of an assistant, as typed.
struct AssistantDetails
{
    QString name;
    QString role;
    QString personality;
    QString purpose;
    QString category;
};

// The requests of the table operations. Pure, so that each one can be checked on its own.
namespace requests {

// Filtered on the user as well, so that a backend with missing or wrong row-level security
// still never lists another user's chats.
TableRequest listChats(const QString& userId);
TableRequest createChat(const QString& userId, const QString& title);
TableRequest deleteChat(const QString& chatId);
TableRequest listMessages(const QString& chatId);
TableRequest addMessage(const QString& chatId, const QString& role, const QString& content);
TableRequest listWorkforce(const QString& userId);
TableRequest listTasks(const QString& userId);
TableRequest submitTask(const QString& userId, const QString& assistantId, const QString& title);
TableRequest deleteTask(const QString& taskId);
TableRequest loadProfile(const QString& userId);
TableRequest listOwnAssistants(const QString& userId);
// An empty context is stored as null; anything else exactly as given.
TableRequest updateAssistantContext(const QString& assistantId, const QString& context);
// The name is trimmed; the other texts go as given, or null when empty.
TableRequest updateAssistantDetails(const QString& assistantId, const AssistantDetails& details);
TableRequest deleteAssistant(const QString& assistantId);

} // namespace requests

// The most tasks a task list shows.
inline constexpr int kTaskListLimit = 50;

} // namespace velmora::backend
