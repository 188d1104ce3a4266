// bringToFront on a real X server with a real window manager: a private Xvfb display with
// openbox, started here before the application connects to it.

#include "windowfront.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 30000;

// Asks the X server from a separate process, so it works before the application exists. The child
// finds the display through DISPLAY, which PrivateDisplay::start() must have set. A timeout or
// failed start gives an empty string.
QString xprop(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xprop"), args);
    if (!process.waitForFinished(kWaitMs))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString windowState(const QWindow& window)
{
    return xprop({"-id", QString::number(window.winId()), "_NET_WM_STATE"});
}

// The top-level windows bottom to top, as the window manager stacks them.
QList<quint64> stacking()
{
    QList<quint64> ids;
    const QString line = xprop({"-root", "_NET_CLIENT_LIST_STACKING"});
    // Picks out the window ids in their printed order: "# 0x1400007, 0x1600003" gives 20971527 and
    // 23068675, the second being the upper window.
    static const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
    for (const QRegularExpressionMatch& m : id.globalMatch(line))
        ids << m.captured().toULongLong(nullptr, 16);
    return ids;
}

// A later place in the list means higher up. indexOf() gives -1 for an unlisted window, so the
// second condition is needed: without it an upper window at 0 would count as above a lower one
// that is not listed.
bool isAbove(const QWindow& upper, const QWindow& lower)
{
    const QList<quint64> order = stacking();
    return order.indexOf(upper.winId()) > order.indexOf(lower.winId()) &&
           order.indexOf(lower.winId()) >= 0;
}

// An X server and window manager of this test's own.
class PrivateDisplay
{
public:
    // Each step needs the one before: the server picks a display number, DISPLAY passes it on, and
    // openbox and xprop connect through it. On failure, missing() names a tool only if one was not
    // found; main() words the skip reason from that.
    bool start()
    {
        for (const char* tool : {"Xvfb", "openbox", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                m_missing = QString::fromLatin1(tool);
                return false;
            }
        }
        int fds[2];
        // Xvfb chooses a free display itself and writes its number to the descriptor given with
        // -displayfd.
        if (::pipe(fds) != 0)
            return false;
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("Xvfb"), {"-displayfd", QString::number(fds[1]), "-screen",
                                                "0", "1024x768x24", "-nolisten", "tcp"});
        ::close(fds[1]);
        if (!m_server.waitForStarted(kWaitMs)) {
            ::close(fds[0]);
            return false;
        }
        QByteArray number;
        char c = 0;
        // Reads up to the newline, so "99\n" leads to DISPLAY ":99". The parent has closed its own
        // write end, so if the server dies the read reports end of file and the loop stops instead
        // of hanging.
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.isEmpty())
            return false;
        qputenv("DISPLAY", ":" + number);
        m_manager.start(QStringLiteral("openbox"), {});
        if (!m_manager.waitForStarted(kWaitMs))
            return false;
        // No application yet to wait in: a plain poll until the window manager says it runs.
        const QDeadlineTimer deadline(kWaitMs);
        // A started process is not yet a working window manager. Once it manages the display, this
        // root property holds a window id.
        while (!xprop({"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id")) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }
    QString missing() const { return m_missing; }
    ~PrivateDisplay()
    {
        // The window manager goes first, while its server still runs. A process that ignores
        // terminate() is killed after the wait, and the last wait collects it. After an early
        // failure in start() there may be nothing to stop.
        for (QProcess* p : {&m_manager, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(kWaitMs))
                    p->kill();
                p->waitForFinished(kWaitMs);
            }
        }
    }

private:
    QProcess m_server;
    QProcess m_manager;
    QString m_missing;
};

// Set in main() and read in init(), because QSKIP works only inside a running test.
QString g_skipReason;

} // namespace

class TestWindowFrontX11 : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWindow> m_app;
    std::unique_ptr<QWindow> m_browser;

    static std::unique_ptr<QWindow> window(const QString& title, Qt::WindowFlags extra = {})
    {
        auto w = std::make_unique<QWindow>();
        w->setTitle(title);
        w->setFlags(w->flags() | extra);
        w->resize(300, 200);
        return w;
    }

private slots:
    void init()
    {
        if (!g_skipReason.isEmpty())
            QSKIP(qPrintable(g_skipReason));
    }
    void cleanup()
    {
        // Closes both windows even after a failed check, so the next row starts without leftovers
        // in the stacking order.
        m_app.reset();
        m_browser.reset();
    }

    void windowBehindTheBrowserComesToTheFront_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("behind") << false;
        QTest::newRow("minimised") << true;
    }
    void windowBehindTheBrowserComesToTheFront()
    {
        QFETCH(bool, minimised);
        m_app = window("app");
        m_app->show();
        // The app window must be on screen before the browser window is shown, so that the browser
        // opens on top of it.
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get(), kWaitMs));
        m_browser = window("browser");
        m_browser->show();
        QVERIFY(QTest::qWaitForWindowActive(m_browser.get(), kWaitMs));
        // Confirms the starting position; otherwise the test could pass with the app window in
        // front from the beginning.
        QTRY_VERIFY_WITH_TIMEOUT(isAbove(*m_browser, *m_app), kWaitMs);
        if (minimised) {
            m_app->showMinimized();
            // Minimising is a request to the window manager, so wait until it has taken effect
            // before asking for the opposite.
            QTRY_VERIFY_WITH_TIMEOUT(windowState(*m_app).contains("_NET_WM_STATE_HIDDEN"), kWaitMs);
        }

        velmora::shell::bringToFront(*m_app);
        // Activation and restacking also happen in another process, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->isActive(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(isAbove(*m_app, *m_browser), kWaitMs);
        QVERIFY(!windowState(*m_app).contains("_NET_WM_STATE_HIDDEN"));
        // A window manager that declines to give focus may mark the window as wanting attention
        // instead, which does not count as coming to the front.
        QVERIFY(!windowState(*m_app).contains("DEMANDS_ATTENTION"));
    }
};

int main(int argc, char** argv)
{
    // The display must be there before the application connects.
    PrivateDisplay display;
    // Declared before the application, the display is destroyed after it, so the server outlives
    // the connection. If the start fails the tests still run, and report themselves as skipped.
    if (display.start())
        qputenv("QT_QPA_PLATFORM", "xcb");
    else
        g_skipReason = display.missing().isEmpty()
                           ? QStringLiteral("the private X display did not start")
                           : display.missing() + QStringLiteral(" is not installed");
    QGuiApplication app(argc, argv);
    TestWindowFrontX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowfront_x11.moc"
