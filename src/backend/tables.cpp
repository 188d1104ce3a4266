/*
 * Builds the table requests and runs them through the backend client. The functions in requests
 * are pure: they fill in method, table, filters and body, and send nothing. Those in tables pass
 * such a request to readRows(), readObject() or writeOnly(), which await the answer and turn it
 * into records plus the error and status of the request.
 */
#include "backend/tables.h"

#include "backend/jsonbody.h"

namespace velmora::backend {

namespace {

const QString kChats = QStringLiteral("quorvane_chats");
const QString kMessages = QStringLiteral("quorvane_messages");
const QString kWorkforce = QStringLiteral("workforce_items");
const QString kTasks = QStringLiteral("tasks");
const QString kProfiles = QStringLiteral("profiles");
const QString kAssistants = QStringLiteral("assistants");

const QString kId = QStringLiteral("id");
const QString kUserId = QStringLiteral("user_id");
const QString kCreatedAt = QStringLiteral("created_at");

// Sets neither filter nor order; callers add what they need to the returned request.
TableRequest read(const QString& table, const QString& select)
{
    TableRequest r;
    r.method = "GET";
    r.table = table;
    r.query.select = select;
    return r;
}

// The body is serialised here. For an update the caller must still add the filter that picks the
// row.
TableRequest write(const QByteArray& method, const QString& table, const OrderedJsonObject& body)
{
    TableRequest r;
    r.method = method;
    r.table = table;
    r.body = body.toJson();
    return r;
}

// The filter on id limits the deletion to one row; the caller gets no count of what was removed.
TableRequest deleteById(const QString& table, const QString& id)
{
    TableRequest r;
    r.method = "DELETE";
    r.table = table;
    r.query.eq = {{kId, id}};
    return r;
}

// Turns an empty text into JSON null, so that clearing a field empties the column instead of
// storing "".
QJsonValue textOrNull(const QString& value)
{
    return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

} // namespace

namespace requests {

TableRequest listChats()
{
    // No filter: which rows the user sees is the backend's row-level security alone.
    auto r = read(kChats, QStringLiteral("id, title, created_at"));
    r.query.orderColumn = kCreatedAt;
    r.query.orderDescending = true;
    return r;
}

TableRequest createChat(const QString& userId, const QString& title)
{
    auto r = write("POST", kChats,
                   OrderedJsonObject().add(kUserId, userId).add(QStringLiteral("title"), title));
    // Asks for the inserted row back as a single object, because the caller needs values such as
    // the id that it did not send. readObject() relies on this shape.
    r.query.select = QStringLiteral("*");
    r.query.singleObject = true;
    r.query.returnRepresentation = true;
    return r;
}

TableRequest deleteChat(const QString& chatId)
{
    return deleteById(kChats, chatId);
}

TableRequest listMessages(const QString& chatId)
{
    // Without the filter on chat_id, messages of different chats would be mixed in one list.
    auto r = read(kMessages, QStringLiteral("role, content"));
    r.query.eq = {{QStringLiteral("chat_id"), chatId}};
    r.query.orderColumn = kCreatedAt;
    return r;
}

TableRequest addMessage(const QString& chatId, const QString& role, const QString& content)
{
    // Does not ask for the new row back, which suits writeOnly().
    return write("POST", kMessages,
                 OrderedJsonObject()
                     .add(QStringLiteral("chat_id"), chatId)
                     .add(QStringLiteral("role"), role)
                     .add(QStringLiteral("content"), content));
}

TableRequest listWorkforce(const QString& userId)
{
    // The nested select embeds the assistant that each workforce row refers to. The filter below
    // is on the workforce row's user, not on the assistant's owner, so owner_id is read along with
    // the rest.
    auto r = read(kWorkforce, QStringLiteral("assistants(id, name, purpose, category, role, "
                                             "personality, context, owner_id)"));
    r.query.eq = {{kUserId, userId}};
    return r;
}

TableRequest listTasks(const QString& userId)
{
    auto r = read(kTasks, QStringLiteral("id, title, status, output, assistant_id, created_at"));
    r.query.eq = {{kUserId, userId}};
    // Order and limit work together: sorted newest first, the list keeps the latest kTaskListLimit
    // tasks and drops older ones.
    r.query.orderColumn = kCreatedAt;
    r.query.orderDescending = true;
    r.query.limit = kTaskListLimit;
    return r;
}

TableRequest submitTask(const QString& userId, const QString& assistantId, const QString& title)
{
    // The title is trimmed, so "  Plan trip " is sent as "Plan trip", and one made of blanks is
    // sent as an empty string. No status is sent; its initial value is left to the backend.
    return write("POST", kTasks,
                 OrderedJsonObject()
                     .add(kUserId, userId)
                     .add(QStringLiteral("assistant_id"), assistantId)
                     .add(QStringLiteral("title"), title.trimmed()));
}

TableRequest deleteTask(const QString& taskId)
{
    return deleteById(kTasks, taskId);
}

TableRequest loadProfile(const QString& userId)
{
    auto r = read(kProfiles, QStringLiteral("plan, billing_cycle, full_name"));
    // A profile is found by its own id, which equals the user's id; there is no separate user_id
    // column in this filter.
    r.query.eq = {{kId, userId}};
    r.query.singleObject = true;
    return r;
}

TableRequest listOwnAssistants(const QString& userId)
{
    auto r = read(kAssistants, QStringLiteral("id, name, purpose, category, role, personality, "
                                              "context, owner_id, status"));
    // Filters by owner, unlike listWorkforce(), which goes by the user's workforce rows. It also
    // reads status, which the other leaves out.
    r.query.eq = {{QStringLiteral("owner_id"), userId}};
    r.query.orderColumn = kCreatedAt;
    r.query.orderDescending = true;
    return r;
}

TableRequest updateAssistantContext(const QString& assistantId, const QString& context)
{
    // Sends this one column, so the assistant's other fields stay as they are. An empty context is
    // written as null.
    auto r = write("PATCH", kAssistants,
                   OrderedJsonObject().add(QStringLiteral("context"), textOrNull(context)));
    r.query.eq = {{kId, assistantId}};
    return r;
}

TableRequest updateAssistantDetails(const QString& assistantId, const AssistantDetails& details)
{
    // All five fields are sent each time, so the caller must pass the complete details: a role
    // left empty overwrites the stored one with null. The name is treated differently, being
    // trimmed and sent as text even when empty.
    auto r = write("PATCH", kAssistants,
                   OrderedJsonObject()
                       .add(QStringLiteral("name"), details.name.trimmed())
                       .add(QStringLiteral("role"), textOrNull(details.role))
                       .add(QStringLiteral("personality"), textOrNull(details.personality))
                       .add(QStringLiteral("purpose"), textOrNull(details.purpose))
                       .add(QStringLiteral("category"), textOrNull(details.category)));
    r.query.eq = {{kId, assistantId}};
    return r;
}

TableRequest deleteAssistant(const QString& assistantId)
{
    return deleteById(kAssistants, assistantId);
}

} // namespace requests

namespace tables {

namespace {

// GCC 12 destroys the temporaries of a co_await expression twice, so every call is made in a
// statement of its own and only its task is awaited.
QCoro::Task<RestResult> send(BackendClient& client, TableRequest request)
{
    auto pending = client.restRequest(std::move(request));
    co_return co_await std::move(pending);
}

// Error and status are passed on unchanged beside the data, so a failed read yields empty data and
// its error together.
template <typename T> TableResult<T> resultOf(const RestResult& answer, T data)
{
    return {std::move(data), answer.error, answer.status};
}

template <typename Record>
QCoro::Task<TableResult<QList<Record>>> readRows(BackendClient& client, TableRequest request)
{
    auto pending = send(client, std::move(request));
    const auto answer = co_await std::move(pending);
    QList<Record> rows;
    // On failure, or when the answer has no data, the list stays empty. An empty list alone does
    // not tell "no rows" from "failed"; callers must look at the error.
    if (answer.ok() && answer.data)
        rows = recordsFromJson<Record>(*answer.data);
    co_return resultOf(answer, std::move(rows));
}

template <typename Record>
QCoro::Task<TableResult<std::optional<Record>>> readObject(BackendClient& client,
                                                           TableRequest request)
{
    auto pending = send(client, std::move(request));
    const auto answer = co_await std::move(pending);
    std::optional<Record> row;
    // Data that is not a JSON object gives no record but adds no error, so a caller has to check
    // for a missing record even after a successful request.
    if (answer.ok() && answer.data && answer.data->isObject())
        row = Record::fromJson(*answer.data);
    co_return resultOf(answer, std::move(row));
}

QCoro::Task<WriteResult> writeOnly(BackendClient& client, TableRequest request)
{
    auto pending = send(client, std::move(request));
    const auto answer = co_await std::move(pending);
    // Whatever the server sent as data is ignored; success shows in the error and status alone.
    co_return resultOf(answer, NoData{});
}

} // namespace

QCoro::Task<TableResult<QList<ChatSummary>>> listChats(BackendClient& client)
{
    // Like its neighbours, this is a plain function that returns the helper's task. QCoro tasks
    // start at once, so the request has been handed to the client by the time the call returns,
    // even if the caller awaits it later. The client is passed by reference and not kept alive by
    // the task.
    return readRows<ChatSummary>(client, requests::listChats());
}

QCoro::Task<TableResult<std::optional<ChatSummary>>> createChat(BackendClient& client,
                                                                QString userId, QString title)
{
    // The record comes from the row the backend returns, so it holds the stored values and not
    // merely the ones passed in.
    return readObject<ChatSummary>(client, requests::createChat(userId, title));
}

QCoro::Task<WriteResult> deleteChat(BackendClient& client, QString chatId)
{
    return writeOnly(client, requests::deleteChat(chatId));
}

QCoro::Task<TableResult<QList<ChatMessage>>> listMessages(BackendClient& client, QString chatId)
{
    return readRows<ChatMessage>(client, requests::listMessages(chatId));
}

QCoro::Task<WriteResult> addMessage(BackendClient& client, QString chatId, QString role,
                                    QString content)
{
    // The stored row is not returned; a caller that wants it must read the messages again.
    return writeOnly(client, requests::addMessage(chatId, role, content));
}

QCoro::Task<TableResult<QList<WorkforceItem>>> listWorkforce(BackendClient& client, QString userId)
{
    return readRows<WorkforceItem>(client, requests::listWorkforce(userId));
}

QCoro::Task<TableResult<QList<Task>>> listTasks(BackendClient& client, QString userId)
{
    return readRows<Task>(client, requests::listTasks(userId));
}

QCoro::Task<WriteResult> submitTask(BackendClient& client, QString userId, QString assistantId,
                                    QString title)
{
    // Yields no id for the new task; listTasks() is the way to get it.
    return writeOnly(client, requests::submitTask(userId, assistantId, title));
}

QCoro::Task<WriteResult> deleteTask(BackendClient& client, QString taskId)
{
    return writeOnly(client, requests::deleteTask(taskId));
}

QCoro::Task<TableResult<std::optional<Profile>>> loadProfile(BackendClient& client, QString userId)
{
    // A successful answer without a profile object gives an empty optional, to be told apart from
    // a failure by the error.
    return readObject<Profile>(client, requests::loadProfile(userId));
}

QCoro::Task<TableResult<QList<Assistant>>> listOwnAssistants(BackendClient& client, QString userId)
{
    return readRows<Assistant>(client, requests::listOwnAssistants(userId));
}

QCoro::Task<WriteResult> updateAssistantContext(BackendClient& client, QString assistantId,
                                                QString context)
{
    return writeOnly(client, requests::updateAssistantContext(assistantId, context));
}

QCoro::Task<WriteResult> updateAssistantDetails(BackendClient& client, QString assistantId,
                                                AssistantDetails details)
{
    // The details are turned into the request body before the first wait, so later changes to the
    // caller's copy have no effect.
    return writeOnly(client, requests::updateAssistantDetails(assistantId, details));
}

QCoro::Task<WriteResult> deleteAssistant(BackendClient& client, QString assistantId)
{
    // Deletes the assistant row and sends nothing for workforce rows or tasks that refer to it;
    // what becomes of those is up to the database.
    return writeOnly(client, requests::deleteAssistant(assistantId));
}

} // namespace tables

} // namespace velmora::backend
