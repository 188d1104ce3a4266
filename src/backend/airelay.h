#pragma once

#include <QByteArray>
#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse the coroutine headers
#include <QCoroTask>
#endif
#include <QJsonValue>
#include <QString>
#include <optional>

namespace velmora::backend {

class BackendClient;
struct FunctionResult;

// The outcome of one AI request: a reply text (may be empty) or a text for the user.
struct AiReply
{
    QString text;
    std::optional<QString> error;

    bool isError() const { return error.has_value(); }
    static AiReply fromText(const QString& text) { return {text, std::nullopt}; }
    static AiReply fromError(const QString& error) { return {QString(), error}; }
    friend bool operator==(const AiReply&, const AiReply&) = default;
};

namespace airelay {

inline constexpr char kFunctionName[] = "ai-chat";

// The user-facing texts of failed requests.
QString unreachableText();
QString unexpectedFailureText();
QString refineFailedText();

// The body of one `ai-chat` call: `message`, then `assistantId` (null for the general assistant).
QByteArray requestBody(const QString& message, const std::optional<QString>& assistantId);

// The reply for an answer the function gave with a success status.
AiReply replyFromAnswer(const QJsonValue& answer);
// The reply for a failed call; `body` is the response body when one arrived.
AiReply replyFromFailure(const std::optional<QByteArray>& body);

// Every outcome of one `ai-chat` call as a reply or a text for the user.
AiReply replyFromResult(const FunctionResult& result);

// The prompt that asks for a rewritten draft.
QString refinementPrompt(const QString& draft);
// The refined prompt out of the relay's reply, with its wrapping quotes removed.
AiReply finishRefinement(const AiReply& reply);

// Sends one message to the general assistant (no id) or to one assistant. Never fails other than
// through the reply's error. The client must outlive the call.
QCoro::Task<AiReply> askAssistant(BackendClient& client, QString message,
                                  std::optional<QString> assistantId = std::nullopt);

// Asks for the draft rewritten as a clearer prompt; the reply's text is that prompt.
QCoro::Task<AiReply> refinePrompt(BackendClient& client, QString draft);

} // namespace airelay

} // namespace velmora::backend
