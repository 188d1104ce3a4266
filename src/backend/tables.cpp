#include "tables.h"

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

TableRequest read(const QString& table, const QString& select)
{
    TableRequest r;
    r.method = "GET";
    r.table = table;
    r.select = select;
    return r;
}

TableRequest write(const QByteArray& method, const QString& table, const JsonMembers& body)
{
    TableRequest r;
    r.method = method;
    r.table = table;
    r.body = jsonObjectText(body);
    return r;
}

TableRequest deleteById(const QString& table, const QString& id)
{
    TableRequest r;
    r.method = "DELETE";
    r.table = table;
    r.eq = {{kId, id}};
    return r;
}

QJsonValue textOrNull(const QString& value)
{
    return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

} // namespace

namespace requests {

TableRequest listChats(const QString& userId)
{
    auto r = read(kChats, QStringLiteral("id, title, created_at"));
    r.eq = {{kUserId, userId}};
    r.orderColumn = kCreatedAt;
    r.orderDescending = true;
    return r;
}

TableRequest createChat(const QString& userId, const QString& title)
{
    auto r = write("POST", kChats, {{kUserId, userId}, {QStringLiteral("title"), title}});
    r.select = QStringLiteral("*");
    r.singleObject = true;
    r.returnRepresentation = true;
    return r;
}

TableRequest deleteChat(const QString& chatId)
{
    return deleteById(kChats, chatId);
}

TableRequest listMessages(const QString& chatId)
{
    auto r = read(kMessages, QStringLiteral("role, content"));
    r.eq = {{QStringLiteral("chat_id"), chatId}};
    r.orderColumn = kCreatedAt;
    return r;
}

TableRequest addMessage(const QString& chatId, const QString& role, const QString& content)
{
    return write("POST", kMessages,
                 {{QStringLiteral("chat_id"), chatId},
                  {QStringLiteral("role"), role},
                  {QStringLiteral("content"), content}});
}

TableRequest listWorkforce(const QString& userId)
{
    auto r = read(kWorkforce, QStringLiteral("assistants(id, name, purpose, category, role, "
                                             "personality, context, owner_id)"));
    r.eq = {{kUserId, userId}};
    return r;
}

TableRequest listTasks(const QString& userId)
{
    auto r = read(kTasks, QStringLiteral("id, title, status, output, assistant_id, created_at"));
    r.eq = {{kUserId, userId}};
    r.orderColumn = kCreatedAt;
    r.orderDescending = true;
    r.limit = kTaskListLimit;
    return r;
}

TableRequest submitTask(const QString& userId, const QString& assistantId, const QString& title)
{
    return write("POST", kTasks,
                 {{kUserId, userId},
                  {QStringLiteral("assistant_id"), assistantId},
                  {QStringLiteral("title"), title.trimmed()}});
}

TableRequest deleteTask(const QString& taskId)
{
    return deleteById(kTasks, taskId);
}

TableRequest loadProfile(const QString& userId)
{
    auto r = read(kProfiles, QStringLiteral("plan, billing_cycle, full_name"));
    r.eq = {{kId, userId}};
    r.singleObject = true;
    return r;
}

TableRequest listOwnAssistants(const QString& userId)
{
    auto r = read(kAssistants, QStringLiteral("id, name, purpose, category, role, personality, "
                                              "context, owner_id, status"));
    r.eq = {{QStringLiteral("owner_id"), userId}};
    r.orderColumn = kCreatedAt;
    r.orderDescending = true;
    return r;
}

TableRequest updateAssistantContext(const QString& assistantId, const QString& context)
{
    auto r = write("PATCH", kAssistants, {{QStringLiteral("context"), textOrNull(context)}});
    r.eq = {{kId, assistantId}};
    return r;
}

TableRequest updateAssistantDetails(const QString& assistantId, const AssistantDetails& details)
{
    auto r = write("PATCH", kAssistants,
                   {{QStringLiteral("name"), details.name.trimmed()},
                    {QStringLiteral("role"), textOrNull(details.role)},
                    {QStringLiteral("personality"), textOrNull(details.personality)},
                    {QStringLiteral("purpose"), textOrNull(details.purpose)},
                    {QStringLiteral("category"), textOrNull(details.category)}});
    r.eq = {{kId, assistantId}};
    return r;
}

TableRequest deleteAssistant(const QString& assistantId)
{
    return deleteById(kAssistants, assistantId);
}

} // namespace requests

} // namespace velmora::backend
