#pragma once

#include "backend/backendclient.h"
#include "backend/records.h"
#include "backend/restquery.h"

#include <QByteArray>
#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace velmora::backend {

// What a table operation gives: its data, or the error that stands in for it.
template <typename T> struct TableResult
{
    T data{};
    std::optional<BackendError> error;
    int status = 0;
    bool ok() const { return !error; }
};

// Writes carry no data.
struct NoData
{
    friend bool operator==(NoData, NoData) = default;
};
using WriteResult = TableResult<NoData>;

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

TableRequest listChats();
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

// The table operations: each sends exactly one request and keeps nothing. The client must outlive
// the calls (it lives as long as the process).
namespace tables {

QCoro::Task<TableResult<QList<ChatSummary>>> listChats(BackendClient& client);
// The new row's id and title, or none when the backend gave no row.
QCoro::Task<TableResult<std::optional<ChatSummary>>> createChat(BackendClient& client,
                                                                QString userId, QString title);
QCoro::Task<WriteResult> deleteChat(BackendClient& client, QString chatId);
QCoro::Task<TableResult<QList<ChatMessage>>> listMessages(BackendClient& client, QString chatId);
QCoro::Task<WriteResult> addMessage(BackendClient& client, QString chatId, QString role,
                                    QString content);
QCoro::Task<TableResult<QList<WorkforceItem>>> listWorkforce(BackendClient& client, QString userId);
QCoro::Task<TableResult<QList<Task>>> listTasks(BackendClient& client, QString userId);
QCoro::Task<WriteResult> submitTask(BackendClient& client, QString userId, QString assistantId,
                                    QString title);
QCoro::Task<WriteResult> deleteTask(BackendClient& client, QString taskId);
// None only when the answer held no object; a missing row is an error (406, PGRST116).
QCoro::Task<TableResult<std::optional<Profile>>> loadProfile(BackendClient& client, QString userId);
QCoro::Task<TableResult<QList<Assistant>>> listOwnAssistants(BackendClient& client, QString userId);
QCoro::Task<WriteResult> updateAssistantContext(BackendClient& client, QString assistantId,
                                                QString context);
QCoro::Task<WriteResult> updateAssistantDetails(BackendClient& client, QString assistantId,
                                                AssistantDetails details);
QCoro::Task<WriteResult> deleteAssistant(BackendClient& client, QString assistantId);

} // namespace tables

} // namespace velmora::backend
