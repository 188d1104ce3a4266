/*
 * Sends a message to the backend's AI function and turns the outcome, be it an answer, a failure
 * or an exception, into an AiReply with either text or an error to show. askAssistant builds the
 * body, awaits the client and passes the result to replyFromResult, which picks the reader for an
 * answer or a failure. refinePrompt sends a draft down the same path, wrapped in rewriting
 * instructions, and tidies what comes back. No state is kept between calls.
 */
#include "backend/airelay.h"

#include "backend/backendclient.h"
#include "backend/jsonbody.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace velmora::backend::airelay {

namespace {

// A member that counts: text that is not empty. Other JSON types carry nothing to show.
std::optional<QString> nonEmptyText(const QJsonObject& answer, QLatin1StringView key)
{
    const auto value = answer.value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString unreachableText()
{
    return QStringLiteral("Sorry, I couldn't reach the AI provider just now. Please try again.");
}

QString unexpectedFailureText()
{
    return QStringLiteral("Something went wrong reaching your AI assistant. Please try again.");
}

QString refineFailedText()
{
    return QStringLiteral("Couldn't refine that prompt. Please try again.");
}

// Without an assistant the assistantId member is still sent, as an explicit null.
QByteArray requestBody(const QString& message, const std::optional<QString>& assistantId)
{
    return OrderedJsonObject()
        .add(QStringLiteral("message"), message)
        .add(QStringLiteral("assistantId"),
             assistantId ? QJsonValue(*assistantId) : QJsonValue(QJsonValue::Null))
        .toJson();
}

AiReply replyFromAnswer(const QJsonValue& answer)
{
    // toObject gives an empty object for any other JSON type, so a plain-text answer has neither
    // member and ends as a reply with empty text, not as an error.
    const auto object = answer.toObject();
    // An answer with both members is an error.
    if (auto error = nonEmptyText(object, QLatin1StringView("error")))
        return AiReply::fromError(*error);
    return AiReply::fromText(nonEmptyText(object, QLatin1StringView("reply")).value_or(QString()));
}

// Prefers the error text in the body: {"error":"Limit reached"} shows "Limit reached". No body,
// invalid JSON, or an error that is empty or not a string falls back to unreachableText.
AiReply replyFromFailure(const std::optional<QByteArray>& body)
{
    if (body) {
        const auto document = QJsonDocument::fromJson(*body);
        if (document.isObject()) {
            if (auto error = nonEmptyText(document.object(), QLatin1StringView("error")))
                return AiReply::fromError(*error);
        }
    }
    return AiReply::fromError(unreachableText());
}

// The answer is read only on Success. SendFailure passes no body on and so ends in
// unreachableText, while the other two failures may bring their own error text.
AiReply replyFromResult(const FunctionResult& result)
{
    switch (result.kind) {
    case FunctionResult::Kind::SendFailure:
        return replyFromFailure(std::nullopt);
    case FunctionResult::Kind::RelayFailure:
    case FunctionResult::Kind::StatusFailure:
        return replyFromFailure(result.body);
    case FunctionResult::Kind::Success:
        break;
    }
    // A body that claims to be JSON but is not could not be read.
    if (!result.decodeError.isEmpty())
        return AiReply::fromError(unexpectedFailureText());
    return replyFromAnswer(result.isJson ? result.json : QJsonValue(result.text));
}

QCoro::Task<AiReply> askAssistant(BackendClient& client, QString message,
                                  std::optional<QString> assistantId)
{
    try {
        // Made outside the co_await expression: GCC 12 destroys its temporaries twice.
        const QString name = QString::fromLatin1(kFunctionName);
        const QByteArray body = requestBody(message, assistantId);
        auto pending = client.invokeFunctionRaw(name, body);
        const auto result = co_await std::move(pending);
        co_return replyFromResult(result);
    } catch (...) {
        // A throw while building the body, calling or reading the result becomes an ordinary error
        // reply, so refinePrompt needs no handler around its await.
        co_return AiReply::fromError(unexpectedFailureText());
    }
}

QCoro::Task<AiReply> refinePrompt(BackendClient& client, QString draft)
{
    const QString prompt = refinementPrompt(draft);
    auto pending = askAssistant(client, prompt, std::nullopt);
    const auto reply = co_await std::move(pending);
    co_return finishRefinement(reply);
}

// The draft goes in unaltered, on its own lines between the triple quotes; the empty string makes
// the blank line above the heading.
QString refinementPrompt(const QString& draft)
{
    const QString tripleQuote = QStringLiteral("\"\"\"");
    return QStringList{
        QStringLiteral(
            "You are a prompt-rewriting tool, not an assistant answering a question. Your ONLY "
            "job is to rewrite the draft below into a clearer, more detailed, well-structured "
            "prompt \u2014 sharpening the same request, not fulfilling it. Do NOT answer it, "
            "respond to it, solve it, or add suggestions/opinions about its content. Output ONLY "
            "the rewritten prompt text itself \u2014 no preamble, no quotation marks, no "
            "explanation, no answer."),
        QString(),
        QStringLiteral("Draft to rewrite:"),
        tripleQuote,
        draft,
        tripleQuote,
    }
        .join(QLatin1Char('\n'));
}

// Errors pass through unchanged. Each end is checked on its own, so a quote on one side only is
// removed too. A reply that is just one quote mark is empty after the first removal, skips the
// second and becomes refineFailedText.
AiReply finishRefinement(const AiReply& reply)
{
    if (reply.isError())
        return reply;
    QString text = reply.text.trimmed();
    // One wrapping quote at each end at most; blanks inside the quotes stay.
    if (!text.isEmpty() && (text.front() == u'"' || text.front() == u'\u201C'))
        text.remove(0, 1);
    if (!text.isEmpty() && (text.back() == u'"' || text.back() == u'\u201D'))
        text.chop(1);
    if (text.isEmpty())
        return AiReply::fromError(refineFailedText());
    return AiReply::fromText(text);
}

} // namespace velmora::backend::airelay
