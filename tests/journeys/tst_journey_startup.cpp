#include "Journey.h"

#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Texts/AppCopy.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

using namespace journey;

namespace {

// A port on this machine where nothing ever answers: it listens, but its queue of
// connections waiting to be accepted is full and nobody accepts, so a new
// connection's first packet is dropped and the caller waits for its time-out, as
// on a dead or captive network.
class SilentPort {
public:
    SilentPort()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // With a backlog of 0 the kernel queues one connection; the second waits half-open.
        for (int i = 0; i < 2; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), length);
            m_fillers.append(filler);
        }
    }
    ~SilentPort()
    {
        for (int fd : m_fillers)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    QList<int> m_fillers;
    quint16 m_port = 0;
};

// The backend's address with its host or port replaced: where the client is sent next start.
void pointClientAt(const Journey &journey, const QString &host, int port)
{
    QUrl url(const_cast<Journey &>(journey).backend().url());
    if (!host.isEmpty())
        url.setHost(host);
    if (port > 0)
        url.setPort(port);
    NativeConfig::setInformationDictionary(
        QJsonObject{{"SUPABASE_URL", url.toString()}, {"SUPABASE_ANON_KEY", const_cast<Journey &>(journey).backend().anonKey()}});
}

} // namespace

// A signed-in user who starts the app where the backend cannot be reached finds
// the library as it was left, at once, while the app keeps trying behind it.
class JourneyStartup : public QObject {
    Q_OBJECT

    static QString en(L key) { return WorkspaceCopy::t(key, NativeAppLanguage::english); }

private slots:
    void theLibraryIsThereAtTheNextStartOffline_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("connection refused") << QStringLiteral("refused");
        QTest::newRow("name not resolving") << QStringLiteral("unresolved");
        QTest::newRow("packets dropped") << QStringLiteral("dropped");
    }
    void theLibraryIsThereAtTheNextStartOffline()
    {
        QFETCH(QString, way);
        Journey journey;
        QString error;
        QVERIFY2(journey.start(&error), qPrintable(error));
        QVERIFY2(journey.signIn(way + QStringLiteral("@example.com"), &error), qPrintable(error));

        const QString title = QStringLiteral("Kept for the road");
        QVERIFY(chooseFrom(en(L::add), QStringLiteral("Link")));
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = findNamed<QLineEdit>(QStringLiteral("Give it a clear title"))));
        click(field);
        type(title);
        click(findNamed<QLineEdit>(QStringLiteral("https://")));
        key(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("https://example.com/road"));
        QVERIFY(clickNamed(QStringLiteral("Create item")));
        QTRY_VERIFY_WITH_TIMEOUT(card(journey.window(), title).first, 15000);
        UnsavedWork &unsaved = UnsavedWork::of(*journey.app().appState()->appState());
        QTRY_COMPARE_WITH_TIMEOUT(unsaved.count(), 0, 15000);

        // What the new start does, seen from its store: each start-up load attempt that ends,
        // and what the window showed at the moment the first one ended.
        int attemptsEnded = 0;
        std::optional<NativeRootView::Route> routeAtFirstEnd;
        bool cardAtFirstEnd = false;
        SilentPort silent;
        const bool restarted = journey.restart(&error, [&] {
            journey.backend().stop();
            if (way == u"unresolved")
                pointClientAt(journey, QStringLiteral("quorrel-backend.invalid"), 0);
            else if (way == u"dropped")
                pointClientAt(journey, QString(), silent.port());
        }, [&](QuorrelApp &app) {
            NativeAppState *store = app.appState()->appState();
            QObject::connect(store, &NativeAppState::isRefreshingChanged, store, [&, store] {
                if (store->isRefreshing() || ++attemptsEnded > 1)
                    return;
                routeAtFirstEnd = app.rootView() ? app.rootView()->currentRoute() : NativeRootView::Route::loading;
                cardAtFirstEnd = card(app.window(), title).first != nullptr;
            });
        });
        QVERIFY2(restarted, qPrintable(error));
        QVERIFY(silent.port() > 0);

        // The library as it was left, in the workspace, while the first attempt still waits
        // (on a dropped network it waits for its time-out).
        QTRY_VERIFY_WITH_TIMEOUT(card(journey.window(), title).first, 15000);
        QCOMPARE(journey.app().rootView()->currentRoute(), NativeRootView::Route::workspace);
        if (way == u"dropped")
            QCOMPARE(attemptsEnded, 0);
        // The loads go on behind it, tried again as the store does, and each found the
        // library shown when it ended.
        QTRY_VERIFY_WITH_TIMEOUT(attemptsEnded >= 2, 60000);
        QVERIFY(routeAtFirstEnd.has_value());
        QCOMPARE(*routeAtFirstEnd, NativeRootView::Route::workspace);
        QVERIFY(cardAtFirstEnd);
        // The sync button says why nothing new came.
        QTRY_VERIFY_WITH_TIMEOUT(findNamed<QAbstractButton>(en(L::offline)), 5000);
        QVERIFY(card(journey.window(), title).first);
    }
};

QTEST_MAIN(JourneyStartup)
#include "tst_journey_startup.moc"
