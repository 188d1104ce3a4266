// The workspace, chat view, send flow and composer controllers against a scripted backend, where a
// case needs exact timing (held answers), plus the pure rules they apply.
#include "support/scriptedserver.h"
#include "support/signedinclient.h"
#include "ui/chat/chatsendcontroller.h"
#include "ui/chat/chatviewcontroller.h"
#include "ui/conversation/composercontroller.h"
#include "ui/conversation/outgoingmessage.h"
#include "ui/root/workspacecontroller.h"
#include "ui/sidebar/chatlistmodel.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace velmora::ui;
using velmora::testing::RecordedRequest;
using velmora::testing::ScriptedReply;

namespace {

// Only an array or an object comes through: a QJsonDocument holds nothing else at its top level,
// and toObject() turns any other value into an empty object. So an empty array gives "[]", while a
// bare string or number would give "{}".
QByteArray json(const QJsonValue& value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// A body that is not JSON, or is a JSON array, yields an empty object, so a lookup in it reads as
// an empty string and the comparison in the test fails instead of crashing.
QJsonObject bodyOf(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A workspace and a chat view on a scripted backend, as the QML would wire them.
struct Rig : velmora::testing::SignedInClient
{
    // Declared before the view so that it is destroyed after it: the view holds the workspace's
    // sender. The client and the server sit in the base class and outlive both.
    WorkspaceController workspace;
    std::unique_ptr<ChatViewController> view;

    Rig()
    {
        // The session names the same user the client is signed in as. shellTakesTheEarlyList
        // depends on this id when it offers a list that was read for somebody else.
        workspace.setBackend(client.get());
        workspace.setSession({QString::fromLatin1(kUserId), QStringLiteral("a@b.c")});
    }

    // Starts the workspace (its list read is answered by `chats`) and builds the view.
    void start(const QJsonArray& chats = {})
    {
        // The answer is queued before start(), which sends the read. Waiting for the list before
        // going on means that replies a test queues later cannot be used up by this read.
        server.enqueue(ScriptedReply::json(200, json(chats)));
        workspace.start();
        QTRY_VERIFY(workspace.chatsLoaded());
        makeView();
    }

    // Everything is set before componentComplete(), in the order QML follows: properties first,
    // completion last. It is separate from start() so that a view can be built on a workspace in
    // any state.
    void makeView()
    {
        view = std::make_unique<ChatViewController>();
        view->setBackend(client.get());
        view->setSender(workspace.chatSender());
        view->setChatId(workspace.currentChatId());
        // The view is the context object, so the connection ends with it. sendOutlivesItsView
        // needs that: it resets the view and then the current chat changes, when the lambda would
        // otherwise go through an empty pointer.
        QObject::connect(&workspace, &WorkspaceController::currentChatIdChanged, view.get(),
                         [this] { view->setChatId(workspace.currentChatId()); });
        view->componentComplete();
    }

    // Gives each request as method and path in the order of arrival, for example "POST
    // /rest/v1/quorvane_chats". The query is left out, so tests that care about a filter look at
    // the request itself.
    QStringList paths() const
    {
        QStringList out;
        for (const auto& r : server.requests())
            out << QString::fromLatin1(r.method + ' ' + r.path());
        return out;
    }

    // Reduces the view's messages to role and content pairs, so that one comparison with a Rows
    // literal checks the number of entries, their order and their text.
    QList<QPair<QString, QString>> shown() const
    {
        QList<QPair<QString, QString>> out;
        for (const auto& m : view->messages()->messages())
            out.append({m.role, m.content});
        return out;
    }
};

using Rows = QList<QPair<QString, QString>>;

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data fills the table for the
// slot of the same name. The class has no fields: a case that needs a server builds its own, so no
// scripted reply or recorded request leaks into the next case.
class TestChatControllers : public QObject
{
    Q_OBJECT

private slots:
    // ----- pure rules -----

    void title_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("title");
        // Exactly as long as a title may be. 46 letters stay as they are; with a 47th the title
        // becomes the first 46 and three dots, 49 characters in all.
        const QString a46(46, QLatin1Char('a'));
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
        // A family: four people joined by zero-width joiners, one grapheme.
        const QString family = QString::fromUtf8(
            "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
            "\xF0\x9F\x91\xA6");
        // Written as a plain e and a combining accent, two UTF-16 units that show as one
        // character. The precomposed letter is a single unit and would not test the cut.
        const QString eAcute = QStringLiteral("e\u0301");
        QTest::newRow("46 kept") << a46 << a46;
        QTest::newRow("47 cut") << a46 + "b" << a46 + "...";
        QTest::newRow("short") << "Hi"
                               << "Hi";
        QTest::newRow("empty") << ""
                               << "";
        // The 45 letters put the emoji's two UTF-16 units at places 46 and 47, so a cut after 46
        // units would leave half a pair. The expected title keeps the emoji whole and drops "bc".
        QTest::newRow("surrogate pair at the cut")
            << QString(45, 'a') + face + "bc" << QString(45, 'a') + face + "...";
        // The family is eleven UTF-16 units, four pairs and three joiners, but counts as one
        // character here. A cut that only respected surrogate pairs would still break it up after
        // the first person.
        QTest::newRow("zwj sequence at the cut")
            << QString(45, 'a') + family + "x" << QString(45, 'a') + family + "...";
        QTest::newRow("combining mark at the cut")
            << QString(45, 'a') + eAcute + "z" << QString(45, 'a') + eAcute + "...";
        QTest::newRow("image alone")
            << imageMarker() + " photo.png" << imageMarker() + " photo.png";
        // The stored title keeps its line breaks. Folding them into spaces is left to
        // ChatListModel::displayTitle, which is checked further down.
        QTest::newRow("line breaks kept") << "a\n\nb"
                                          << "a\n\nb";
    }

    void title()
    {
        QFETCH(QString, content);
        QFETCH(QString, title);
        QCOMPARE(chatTitleFor(content), title);
    }

    // One message has two texts: content is what is shown and stored, request is what the AI is
    // asked. They differ only when there is a file.
    void outgoing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("request");
        const QString m = imageMarker();
        QTest::newRow("text") << "Hello"
                              << ""
                              << "Hello"
                              << "Hello";
        // With nothing typed, the request still needs words, so it names the file in a sentence,
        // while the content carries the marker and the name.
        QTest::newRow("image") << ""
                               << "cat.png" << m + " cat.png"
                               << "(sent an image: cat.png)";
        // With typed text and a file, the request is the typed text alone and does not mention the
        // image. The content joins the two with a blank line.
        QTest::newRow("both") << "Look"
                              << "cat.png"
                              << "Look\n\n" + m + " cat.png"
                              << "Look";
        QTest::newRow("markup") << "<b>x</b>"
                                << ""
                                << "<b>x</b>"
                                << "<b>x</b>";
    }

    void outgoing()
    {
        QFETCH(QString, typed);
        QFETCH(QString, file);
        QFETCH(QString, content);
        QFETCH(QString, request);
        const auto message = OutgoingMessage::build(typed, file);
        QCOMPARE(message.content, content);
        QCOMPARE(message.requestText, request);
        // The marker is a picture symbol followed by the variation selector U+FE0F. Both code
        // points are compared because the selector is invisible, and losing it would not show when
        // reading the source.
        QCOMPARE(imageMarker().toUcs4(), (QList<uint>{0x1F5BC, 0xFE0F}));
    }

    void replyEntry()
    {
        using velmora::backend::AiReply;
        // An empty reply is replaced by an apology so that the entry is never blank, an error is
        // shown in its own words, and any other reply passes unchanged, including leading spaces
        // and blank lines.
        QCOMPARE(replyEntryText(AiReply::fromText("ok")), QStringLiteral("ok"));
        QCOMPARE(replyEntryText(AiReply::fromText("")),
                 QStringLiteral("Sorry, I didn't get a response back. Please try again."));
        QCOMPARE(replyEntryText(AiReply::fromError("down")), QStringLiteral("down"));
        QCOMPARE(replyEntryText(AiReply::fromText("  a\n\n  b ")), QStringLiteral("  a\n\n  b "));
    }

    void displayTitle()
    {
        // Each run of whitespace becomes one space, so the two line breaks before the marker end
        // up as a single one. Markup and entities stay literal: nothing is stripped or decoded.
        QCOMPARE(ChatListModel::displayTitle("Look\n\n\xF0\x9F\x96\xBC\xEF\xB8\x8F a.png"),
                 QString::fromUtf8("Look \xF0\x9F\x96\xBC\xEF\xB8\x8F a.png"));
        QCOMPARE(ChatListModel::displayTitle("a  \t b"), QStringLiteral("a b"));
        QCOMPARE(ChatListModel::displayTitle("<b>&amp;</b>"), QStringLiteral("<b>&amp;</b>"));
    }

    // ----- workspace -----

    void shellReadsListOnceAndSkipsBadRows()
    {
        Rig rig;
        // Two of the five rows survive. A row needs a string id, so the one without an id, the one
        // with the number 7 and the bare string are skipped. A title that is not a string costs
        // only the title: c-1 stays, with an empty one.
        const QJsonArray rows{QJsonObject{{"id", "c-2"}, {"title", "Second"}},
                              QJsonObject{{"title", "no id"}},
                              QJsonObject{{"id", 7}, {"title", "number id"}},
                              QJsonObject{{"id", "c-1"}, {"title", 42}}, QJsonValue("not a row")};
        rig.start(rows);
        const auto& chats = rig.workspace.chats()->chats();
        QCOMPARE(chats.size(), 2);
        QCOMPARE(chats.at(0).id, QStringLiteral("c-2"));
        QCOMPARE(chats.at(1).title, QString());
        QCOMPARE(rig.server.requestsTo("/rest/v1/quorvane_chats").size(), 1);
        // The server is asked to sort, newest first, and the rows above keep the order in which
        // they were answered.
        QVERIFY(rig.server.requests().first().query().contains("order=created_at.desc"));
    }

    // The list the root asked for already is the workspace's when it is its user's, answered
    // before or after the workspace starts; otherwise the workspace asks itself.
    void shellTakesTheEarlyList_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("answeredFirst");
        QTest::addColumn<bool>("dropped"); // gone before it was answered
        // How many list reads the server sees in all: 1 when the early list is used, 2 when the
        // workspace has to send its own.
        QTest::addColumn<int>("reads");
        QTest::newRow("answered before start")
            << QString::fromLatin1(Rig::kUserId) << true << false << 1;
        QTest::newRow("answered after start")
            << QString::fromLatin1(Rig::kUserId) << false << false << 1;
        // This list arrives in time but belongs to u-2, not to the session's user, so it must not
        // be shown and a second read follows.
        QTest::newRow("another user's") << QStringLiteral("u-2") << true << false << 2;
        QTest::newRow("gone unanswered") << QString::fromLatin1(Rig::kUserId) << false << true << 2;
    }

    void shellTakesTheEarlyList()
    {
        QFETCH(QString, user);
        QFETCH(bool, answeredFirst);
        QFETCH(bool, dropped);
        QFETCH(int, reads);
        Rig rig;
        const QJsonArray early{QJsonObject{{"id", "c-early"}, {"title", "Early"}}};
        const QJsonArray later{QJsonObject{{"id", "c-own"}, {"title", "Own read"}}};
        // Queued replies are handed out in order: the first goes to the early read, the second is
        // there for the workspace's own read and stays unused when the early list is taken.
        if (answeredFirst)
            rig.server.enqueue(ScriptedReply::json(200, json(early)));
        else
            rig.server.enqueue(ScriptedReply::hold());
        rig.server.enqueue(ScriptedReply::json(200, json(later)));
        // The test keeps ownership and deletes the object on either path: in the middle of the
        // case when dropped, otherwise at the end.
        auto* chats = new EarlyChats(*rig.client, user);
        // The early request has to reach the server before the workspace starts. Otherwise the
        // workspace's read could take the first queued reply and the two answers would be swapped.
        QTRY_COMPARE(rig.server.requestsTo("/rest/v1/quorvane_chats").size(), 1);
        if (answeredFirst)
            QTRY_VERIFY(chats->answered());
        rig.workspace.setEarlyChats(chats);
        rig.workspace.start();
        // Deleting the object while its request is still held leaves the workspace waiting for an
        // answer that cannot come. It has to notice this and read the list itself, which gives
        // c-own.
        if (dropped)
            delete chats;
        else if (!answeredFirst)
            rig.server.respondHeld(ScriptedReply::json(200, json(early)));
        QTRY_VERIFY(rig.workspace.chatsLoaded());
        QCOMPARE(rig.server.requestsTo("/rest/v1/quorvane_chats").size(), reads);
        const auto& shown = rig.workspace.chats()->chats();
        QCOMPARE(shown.size(), 1);
        // The id shows which answer was used, so a right number of reads with the wrong list would
        // still fail.
        QCOMPARE(shown.first().id,
                 reads == 1 ? QStringLiteral("c-early") : QStringLiteral("c-own"));
        if (!dropped)
            delete chats;
    }

    void shellFailedReadIsEmpty()
    {
        Rig rig;
        rig.server.enqueue(ScriptedReply::json(500, R"({"message":"boom"})"));
        // Further requests fail in the same way, so a repeated read cannot succeed by chance. The
        // longer wait below leaves room for such repeats.
        rig.server.setHandler([](const RecordedRequest&) {
            return ScriptedReply::json(500, R"({"message":"boom"})");
        });
        rig.workspace.start();
        // chatsLoaded means that the read is over, not that it worked: after a failure it turns
        // true over an empty list.
        QTRY_VERIFY_WITH_TIMEOUT(rig.workspace.chatsLoaded(), 15000);
        QCOMPARE(rig.workspace.chats()->count(), 0);
    }

    void shellOperations()
    {
        Rig rig;
        rig.start({QJsonObject{{"id", "c-1"}, {"title", "One"}}});
        QSignalSpy current(&rig.workspace, &WorkspaceController::currentChatIdChanged);
        rig.workspace.selectChat("c-1");
        QCOMPARE(rig.workspace.currentChatId(), QStringLiteral("c-1"));
        rig.workspace.selectChat("c-1"); // already current: nothing changes
        QCOMPARE(current.size(), 1);
        // Leaving the chat tab keeps the chat selected; only newChat() clears it, and it also
        // brings the chat tab back.
        rig.workspace.changeTab(WorkspaceController::Tab::Tasks);
        QCOMPARE(rig.workspace.currentChatId(), QStringLiteral("c-1"));
        rig.workspace.newChat();
        QCOMPARE(rig.workspace.activeTab(), WorkspaceController::Tab::Chat);
        QCOMPARE(rig.workspace.currentChatId(), QString());
        rig.workspace.newChat();
        // Two changes so far: selecting c-1 and the first newChat(). The second newChat() finds no
        // current chat and emits nothing.
        QCOMPARE(current.size(), 2);
        // A created chat goes to the top of the list and becomes the current one in the same call.
        rig.workspace.chatCreated("c-9", "Nine");
        QCOMPARE(rig.workspace.chats()->idAt(0), QStringLiteral("c-9"));
        QCOMPARE(rig.workspace.currentChatId(), QStringLiteral("c-9"));
    }

    void shellDeleteWaitsAndRemovesWhateverTheOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("current");
        QTest::newRow("ok, current") << 204 << true;
        QTest::newRow("failed, current") << 500 << true;
        QTest::newRow("ok, other chat") << 204 << false;
    }

    void shellDeleteWaitsAndRemovesWhateverTheOutcome()
    {
        QFETCH(int, status);
        QFETCH(bool, current);
        Rig rig;
        rig.start({QJsonObject{{"id", "c-1"}, {"title", "One"}},
                   QJsonObject{{"id", "c-2"}, {"title", "Two"}}});
        // The DELETE is held so that the list can be checked between request and answer. Other
        // requests are answered with an empty array.
        rig.server.setHandler([](const RecordedRequest& r) {
            return r.method == "DELETE" ? ScriptedReply::hold() : ScriptedReply::json(200, "[]");
        });
        rig.workspace.selectChat(current ? "c-1" : "c-2");
        QSignalSpy deleted(&rig.workspace, &WorkspaceController::chatDeleted);
        rig.workspace.deleteChat("c-1");
        QTRY_COMPARE(rig.server.heldCount(), 1);
        QCOMPARE(rig.workspace.chats()->count(), 2); // stays until answered
        rig.server.respondHeld(status == 204 ? ScriptedReply::empty(204)
                                             : ScriptedReply::json(500, R"({"message":"no"})"));
        QVERIFY(deleted.wait(15000));
        // The row goes away after a 500 just as after a 204, so the only thing that varies is the
        // current chat: it is cleared if it was the deleted one and left alone if it was c-2.
        QCOMPARE(rig.workspace.chats()->count(), 1);
        QCOMPARE(rig.workspace.chats()->idAt(0), QStringLiteral("c-2"));
        QCOMPARE(rig.workspace.currentChatId(), current ? QString() : QStringLiteral("c-2"));
        // requestsTo() matches the path and not the method, so the list read from start() is in
        // here too. The DELETE is the last entry.
        const auto deletes = rig.server.requestsTo("/rest/v1/quorvane_chats");
        QCOMPARE(deletes.last().method, QByteArray("DELETE"));
        QVERIFY(deletes.last().query().contains("id=eq.c-1"));
    }

    // ----- chat view and send flow -----

    void firstSendCreatesStoresAndAnswers()
    {
        Rig rig;
        rig.start();
        QVERIFY(rig.view->showWelcome());
        // Forgets the list read of start(), so that the count of five requests below covers the
        // send alone.
        rig.server.clearRequests();
        // One character over the title limit, so the chat must be created with 46 of them and
        // three dots. The scripted answer echoes the title it was sent.
        const QString text = QString(47, 'x');
        rig.server.setHandler([&](const RecordedRequest& r) {
            if (r.method == "POST" && r.path().endsWith("/quorvane_chats"))
                return ScriptedReply::json(201, json(QJsonObject{{"id", "c-new"},
                                                                 {"title", bodyOf(r)["title"]},
                                                                 {"user_id", "u-1"}}));
            if (r.method == "POST" && r.path().endsWith("/quorvane_messages"))
                return ScriptedReply::empty(201);
            if (r.path().endsWith("/functions/v1/ai-chat"))
                return ScriptedReply::json(200, R"({"reply":"Hello <b>there</b>"})");
            // The read of the new chat returns the user's row only. The final list must therefore
            // combine what was read with the reply, without showing the user's message twice and
            // without losing the reply, whichever of the two answers comes first.
            if (r.method == "GET" && r.path().endsWith("/quorvane_messages"))
                return ScriptedReply::json(
                    200, json(QJsonArray{QJsonObject{{"role", "user"}, {"content", text}}}));
            return ScriptedReply::json(404, "{}");
        });
        QSignalSpy finished(rig.workspace.chatSender(), &ChatSendController::sendFinished);
        // The checks right after this call run before any answer can be handled: the message is
        // shown and the welcome is gone as soon as send() returns.
        rig.view->send(text, text);
        QVERIFY(rig.view->sending());
        QVERIFY(!rig.view->showWelcome());
        QCOMPARE(rig.shown(), (Rows{{"user", text}}));
        QVERIFY(finished.wait(15000));

        QCOMPARE(rig.workspace.chats()->idAt(0), QStringLiteral("c-new"));
        QCOMPARE(rig.workspace.chats()->titleAt(0), QString(46, 'x') + "...");
        QCOMPARE(rig.workspace.currentChatId(), QStringLiteral("c-new"));
        QTRY_VERIFY(!rig.view->loading());
        QCOMPARE(rig.shown(), (Rows{{"user", text}, {"assistant", "Hello <b>there</b>"}}));
        QVERIFY(!rig.view->sending());
        // The read of the new chat and the AI request both follow the stored user row.
        QStringList paths = rig.paths();
        QCOMPARE(paths.size(), 5);
        // The read and the AI request may arrive in either order, so only places 2 and 3 are
        // sorted; the end iterator is exclusive. GET sorts before POST, which fixes the order
        // expected below. The other three places are checked as they came.
        std::sort(paths.begin() + 2, paths.begin() + 4);
        QCOMPARE(paths,
                 (QStringList{"POST /rest/v1/quorvane_chats", "POST /rest/v1/quorvane_messages",
                              "GET /rest/v1/quorvane_messages", "POST /functions/v1/ai-chat",
                              "POST /rest/v1/quorvane_messages"}));
        // Holds three requests to this path: the stored user row, the read of the chat, and the
        // stored reply. That is why the reply is at index 2.
        const auto writes = rig.server.requestsTo("/rest/v1/quorvane_messages");
        QCOMPARE(bodyOf(writes.at(0))["role"].toString(), QStringLiteral("user"));
        QCOMPARE(bodyOf(writes.at(0))["chat_id"].toString(), QStringLiteral("c-new"));
        QCOMPARE(bodyOf(writes.at(2))["content"].toString(), QStringLiteral("Hello <b>there</b>"));
        QVERIFY(bodyOf(rig.server.requestsTo("/ai-chat").first())["assistantId"].isNull());
    }

    void failedCreationThenRetry()
    {
        Rig rig;
        rig.start();
        rig.server.clearRequests();
        // Lives in the test and is captured by reference, so the handler can refuse the first
        // creation and accept the second.
        int creates = 0;
        rig.server.setHandler([&](const RecordedRequest& r) {
            if (r.method == "POST" && r.path().endsWith("/quorvane_chats")) {
                if (++creates == 1)
                    return ScriptedReply::json(403, R"({"message":"denied"})");
                return ScriptedReply::json(201, R"({"id":"c-2","title":"second"})");
            }
            if (r.path().endsWith("/ai-chat"))
                return ScriptedReply::json(200, R"({"reply":""})");
            if (r.method == "GET")
                return ScriptedReply::json(200, R"([{"role":"user","content":"second"}])");
            return ScriptedReply::empty(201);
        });
        QSignalSpy finished(rig.workspace.chatSender(), &ChatSendController::sendFinished);
        rig.view->send("first", "first");
        QVERIFY(finished.wait(15000));
        // Without a chat there is nowhere to store a message and no AI request is made: the
        // failure is an entry in the view only, and the refused POST is the one request sent.
        QCOMPARE(rig.shown(),
                 (Rows{{"user", "first"},
                       {"assistant", "Couldn't start a new chat. Please try again."}}));
        QCOMPARE(rig.view->sendTarget(), QString());
        QCOMPARE(rig.workspace.chats()->count(), 0);
        QCOMPARE(rig.paths(), QStringList{"POST /rest/v1/quorvane_chats"});

        rig.workspace.newChat(); // already no chat: what is shown stays
        QCOMPARE(rig.shown().size(), 2);

        rig.view->send("second", "second");
        QVERIFY(finished.wait(15000));
        QTRY_VERIFY(!rig.view->loading());
        // The successful retry replaces the first message and its failure text, as neither was
        // ever stored. The empty reply shows as the apology checked in replyEntry.
        QCOMPARE(rig.shown(),
                 (Rows{{"user", "second"},
                       {"assistant", "Sorry, I didn't get a response back. Please try again."}}));
        QCOMPARE(rig.workspace.currentChatId(), QStringLiteral("c-2"));
    }

    void staleReadIsDropped()
    {
        Rig rig;
        rig.start(
            {QJsonObject{{"id", "A"}, {"title", "a"}}, QJsonObject{{"id", "B"}, {"title", "b"}}});
        rig.server.enqueue(ScriptedReply::hold()); // read of A waits
        rig.workspace.selectChat("A");
        // Waits until the read of A has taken the held reply. Only then is the next reply queued,
        // so it is sure to go to the read of B.
        QTRY_COMPARE(rig.server.heldCount(), 1);
        rig.server.enqueue(ScriptedReply::json(200, R"([{"role":"user","content":"in B"}])"));
        rig.workspace.selectChat("B");
        QTRY_VERIFY(!rig.view->loading());
        QCOMPARE(rig.shown(), (Rows{{"user", "in B"}}));
        rig.server.respondHeld(ScriptedReply::json(200, R"([{"role":"user","content":"in A"}])"));
        // A later read proves the stale answer has been handled by then.
        rig.server.enqueue(ScriptedReply::json(200, R"([{"role":"user","content":"in B again"}])"));
        // B is already current and selecting it again would do nothing, so the selection is
        // cleared first to force a new read.
        rig.workspace.newChat();
        rig.workspace.selectChat("B");
        QTRY_VERIFY(!rig.view->loading());
        QCOMPARE(rig.shown(), (Rows{{"user", "in B again"}}));
    }

    void replyForAnotherChatIsDropped()
    {
        Rig rig;
        rig.start(
            {QJsonObject{{"id", "A"}, {"title", "a"}}, QJsonObject{{"id", "B"}, {"title", "b"}}});
        // Only the AI answer is held. The reads are told apart by the chat_id filter, so B has an
        // old message and A is empty.
        rig.server.setHandler([](const RecordedRequest& r) {
            if (r.path().endsWith("/ai-chat"))
                return ScriptedReply::hold();
            if (r.method == "GET" && r.query().contains("chat_id=eq.B"))
                return ScriptedReply::json(200, R"([{"role":"user","content":"old in B"}])");
            if (r.method == "GET")
                return ScriptedReply::json(200, "[]");
            return ScriptedReply::empty(201);
        });
        rig.workspace.selectChat("A");
        QTRY_VERIFY(!rig.view->loading());
        rig.view->send("question", "question");
        QTRY_COMPARE(rig.server.heldCount(), 1);
        rig.workspace.selectChat("B");
        QTRY_VERIFY(!rig.view->loading());
        QVERIFY(rig.view->sending()); // a send under way stays under way
        QSignalSpy finished(rig.workspace.chatSender(), &ChatSendController::sendFinished);
        // The spy above is made while the answer is still held, so the end of the send cannot be
        // missed.
        rig.server.respondHeld(ScriptedReply::json(200, R"({"reply":"answer for A"})"));
        QVERIFY(finished.wait(15000));
        QVERIFY(!rig.view->sending());
        QCOMPARE(rig.shown(), (Rows{{"user", "old in B"}}));
        // The reply is not shown, as B is open, but it is not lost either: the last request to
        // this path stores it under A, the chat in which the question was asked.
        const auto writes = rig.server.requestsTo("/rest/v1/quorvane_messages");
        const auto last = bodyOf(writes.last());
        QCOMPARE(last["chat_id"].toString(), QStringLiteral("A"));
        QCOMPARE(last["content"].toString(), QStringLiteral("answer for A"));
    }

    void sendOutlivesItsView()
    {
        Rig rig;
        rig.start();
        rig.server.setHandler([](const RecordedRequest& r) {
            if (r.method == "POST" && r.path().endsWith("/quorvane_chats"))
                return ScriptedReply::hold();
            if (r.path().endsWith("/ai-chat"))
                return ScriptedReply::json(200, R"({"error":"The AI is busy"})");
            if (r.method == "GET")
                return ScriptedReply::json(200, "[]");
            return ScriptedReply::empty(201);
        });
        rig.view->send("hello", "hello");
        QTRY_COMPARE(rig.server.heldCount(), 1);
        // The creation is still unanswered here. The send goes on because the sender belongs to
        // the workspace and not to the view.
        rig.view.reset(); // the user went to the tasks tab
        QSignalSpy finished(rig.workspace.chatSender(), &ChatSendController::sendFinished);
        rig.server.respondHeld(ScriptedReply::json(201, R"({"id":"c-5","title":"hello"})"));
        QVERIFY(finished.wait(15000));
        QCOMPARE(rig.workspace.chats()->idAt(0), QStringLiteral("c-5"));
        QCOMPARE(rig.workspace.currentChatId(), QStringLiteral("c-5"));
        const auto writes = rig.server.requestsTo("/rest/v1/quorvane_messages");
        // Exactly two requests, both writes: with no view there is nothing to read the new chat.
        // The second stores the AI's error text as the reply, although it came with status 200.
        QCOMPARE(writes.size(), 2);
        QCOMPARE(bodyOf(writes.at(1))["content"].toString(), QStringLiteral("The AI is busy"));
    }

    void chatDeletedOnServerWhileOpen()
    {
        Rig rig;
        rig.start({QJsonObject{{"id", "A"}, {"title", "a"}}});
        rig.server.setHandler([](const RecordedRequest& r) {
            if (r.method == "GET")
                return ScriptedReply::json(200, "[]");
            if (r.path().endsWith("/ai-chat"))
                return ScriptedReply::json(200, R"({"reply":"ok"})");
            // The chat is gone: the writes are refused.
            return ScriptedReply::json(409, R"({"message":"foreign key violation"})");
        });
        rig.workspace.selectChat("A");
        QTRY_VERIFY(!rig.view->loading());
        QSignalSpy finished(rig.workspace.chatSender(), &ChatSendController::sendFinished);
        rig.view->send("still there?", "still there?");
        QVERIFY(finished.wait(15000));
        // Refused writes do not stop the flow: the AI is still asked, and its answer is shown next
        // to the question even though neither was stored.
        QCOMPARE(rig.shown(), (Rows{{"user", "still there?"}, {"assistant", "ok"}}));
    }

    void malformedMessageRowsShowAsText()
    {
        Rig rig;
        rig.start({QJsonObject{{"id", "A"}, {"title", "a"}}});
        // A role or content that is missing or not a string is read as empty text and the row is
        // kept. Only the bare 3, which is not an object, is dropped, so five rows give four
        // entries.
        rig.server.enqueue(ScriptedReply::json(
            200, R"([{"role":"user"},{"content":5,"role":"assistant"},{"role":7,"content":"x"},3,
                     {"role":"assistant","content":"<img src=x>&amp;"}])"));
        rig.workspace.selectChat("A");
        QTRY_VERIFY(!rig.view->loading());
        QCOMPARE(
            rig.shown(),
            (Rows{{"user", ""}, {"assistant", ""}, {"", "x"}, {"assistant", "<img src=x>&amp;"}}));
    }

    // ----- composer -----

    void composerStates()
    {
        ComposerController c;
        QVERIFY(!c.canSend());
        // Whitespace counts as no text: such a draft can be neither sent nor refined, and send()
        // returns false.
        c.setDraft("   \n ");
        QVERIFY(!c.canSend());
        QVERIFY(!c.canRefine());
        QVERIFY(!c.send());
        c.setDraft("  hi  ");
        QVERIFY(c.canSend());
        QVERIFY(c.canRefine());
        c.setSending(true);
        QVERIFY(!c.canSend());
        QVERIFY(!c.canRefine());
        c.setSending(false);
        QSignalSpy sent(&c, &ComposerController::sent);
        QVERIFY(c.send());
        // The text is trimmed when it is sent, not while it is typed, and the draft is cleared
        // afterwards.
        QCOMPARE(sent.first().at(0).toString(), QStringLiteral("hi"));
        QCOMPARE(c.draft(), QString());
    }

    void composerAttachments()
    {
        QTemporaryDir dir;
        const QString png = dir.filePath("cat.png");
        // Deliberately not square. The thumbnail below is still 40 by 40, so its size does not
        // depend on the picture's proportions.
        QImage picture(300, 120, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(png));
        const QString fake = dir.filePath("notes.png");
        {
            QFile f(fake);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("just some text, not a picture");
        }
        const QString text = dir.filePath("notes.txt");
        QVERIFY(QFile::copy(fake, text));

        ComposerController c;
        QSignalSpy settled(&c, &ComposerController::previewSettled);
        // The preview is made after attach() returns, so the test has to wait for previewSettled
        // before it looks at the result.
        c.attach({QUrl::fromLocalFile(png)});
        QVERIFY(settled.wait(10000));
        QVERIFY(c.previewReady());
        QCOMPARE(c.attachmentName(), QStringLiteral("cat.png"));
        QVERIFY(c.previewUrl().startsWith("data:image/png;base64,"));
        const QImage thumb =
            QImage::fromData(QByteArray::fromBase64(c.previewUrl().mid(22).toLatin1()), "PNG");
        QCOMPARE(thumb.size(), QSize(40, 40));

        // Not an image by its type: the earlier attachment goes too, at once.
        c.attach({QUrl::fromLocalFile(text)});
        QVERIFY(!c.hasAttachment());

        // Named like an image but not one; and a file that vanished: refused once tried.
        for (const QString& path : {fake, dir.filePath("gone.png")}) {
            // The good picture is replaced before its preview has settled. A result that arrives
            // late for cat.png must not bring the attachment back after the second file is
            // refused.
            c.attach({QUrl::fromLocalFile(png)});
            c.attach({QUrl::fromLocalFile(path)});
            QTRY_VERIFY(!c.hasAttachment());
            settled.clear();
            QVERIFY(settled.wait(10000) || !c.hasAttachment());
            QVERIFY(!c.hasAttachment());
        }

        // Nothing picked: no attachment.
        c.attach({QUrl::fromLocalFile(png)});
        // An empty list acts as a removal, also while the preview of the picture before it is
        // under way.
        c.attach({});
        QVERIFY(!c.hasAttachment());

        // An image alone can be sent; the marker and the name travel, the bytes never.
        settled.clear();
        c.attach({QUrl::fromLocalFile(png)});
        QVERIFY(settled.wait(10000));
        QVERIFY(c.canSend());
        // Refining works on typed text, so an image alone can be sent but not refined.
        QVERIFY(!c.canRefine());
        QSignalSpy sent(&c, &ComposerController::sent);
        QVERIFY(c.send());
        QCOMPARE(sent.first().at(0).toString(), imageMarker() + " cat.png");
        QCOMPARE(sent.first().at(1).toString(), QStringLiteral("(sent an image: cat.png)"));
        QVERIFY(!c.hasAttachment());
    }

    void hugeImageIsThumbnailedOrRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("huge.png");
        // One bit per pixel keeps the test light: 1,500 bytes per row and 9,000 rows make 13.5 MB.
        // The same 108 million pixels at four bytes each would take 432 MB.
        QImage big(12000, 9000, QImage::Format_Mono);
        big.fill(1);
        QVERIFY(big.save(path));
        const QImage thumb = ComposerController::makeThumbnail(path, 40);
        // Decoded to the small size, or refused by the decoder's memory limit; never a crash.
        QVERIFY(thumb.isNull() || thumb.size() == QSize(40, 40));
    }

    void refine_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("draft");
        QTest::newRow("quoted") << json(QJsonObject{{"reply", "\"Better prompt\""}})
                                << "Better prompt";
        // The draft must come back with its outer spaces, which shows that it was left alone and
        // not replaced by the trimmed text that was sent.
        QTest::newRow("error keeps draft")
            << QByteArray(R"({"error":"nope"})") << "  make it good ";
        // Removing the surrounding quotes leaves nothing, and an empty result must not wipe out
        // what the user typed.
        QTest::newRow("only quotes") << json(QJsonObject{{"reply", "\"\""}}) << "  make it good ";
    }

    void refine()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, draft);
        velmora::testing::SignedInClient rig;
        ComposerController c;
        c.setBackend(rig.client.get());
        c.setDraft("  make it good ");
        // Holding the answer keeps the refinement open long enough to check its state and the
        // request.
        rig.server.enqueue(ScriptedReply::hold());
        c.refine();
        QVERIFY(c.refining());
        QVERIFY(!c.canRefine());
        QTRY_COMPARE(rig.server.heldCount(), 1);
        // The draft is sent trimmed, on its own line between two lines of triple quotes, which set
        // it apart from the instructions around it.
        QVERIFY(bodyOf(rig.server.requests().last())["message"].toString().contains(
            "\"\"\"\nmake it good\n\"\"\""));
        rig.server.respondHeld(ScriptedReply::json(200, answer));
        QTRY_VERIFY(!c.refining());
        QCOMPARE(c.draft(), draft);
    }

    void sendDuringRefine()
    {
        velmora::testing::SignedInClient rig;
        ComposerController c;
        c.setBackend(rig.client.get());
        c.setDraft("draft one");
        rig.server.enqueue(ScriptedReply::hold());
        c.refine();
        QTRY_COMPARE(rig.server.heldCount(), 1);
        QSignalSpy sent(&c, &ComposerController::sent);
        // A running refinement does not block sending: the unrefined text goes out and the draft
        // is emptied at once.
        QVERIFY(c.send());
        QCOMPARE(sent.first().at(0).toString(), QStringLiteral("draft one"));
        QCOMPARE(c.draft(), QString());
        rig.server.respondHeld(ScriptedReply::json(200, R"({"reply":"Refined"})"));
        QTRY_VERIFY(!c.refining());
        // The refinement is not cancelled by the send. Its late answer is put into the draft that
        // the send had emptied.
        QCOMPARE(c.draft(), QStringLiteral("Refined"));
    }
};

// Supplies main() with an application object, whose event loop the waits above depend on. The moc
// output is included after it because the Q_OBJECT class is declared in a .cpp file and not in a
// header.
QTEST_MAIN(TestChatControllers)
#include "tst_chatcontrollers.moc"
