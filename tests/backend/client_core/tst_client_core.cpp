/*
 * Exercises the account client from configuration to stored session: the lookup of settings, the
 * building of requests, the decoding of replies, the choice of error sentences, the credential
 * store and the sign-in calls. A local HTTPS server plays the backend; a test scripts its replies
 * through a handler, drives the client's coroutine to its end with run(), then looks at the
 * outcome, the recorded requests and the stored session. init() builds the clock, the stores and
 * the client anew for each test, and cleanup() takes them down in reverse. Configuration,
 * environment and shared clock belong to the whole process, so what a test changes there must be
 * put back or set again.
 */
#include "Texts/AppCopy.h"
#include "TestRun.h"

#include "Backend/NativeConfig.h"
#include "Backend/NativeModels.h"
#include "Backend/NativeSessionStore.h"
#include "Backend/NativeSupabaseClient.h"
#include "Platform/NativeNetwork.h"
#include "Platform/SecureStore.h"
#include "Platform/UserSettings.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "TestHttpsServer.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <link.h>
#include <limits>
#include <thread>

// A sentence of the text tables in the interface language the test runs in.
static QString tableSentence(L key)
{
    // The language is looked up at the call. The _data slots call this while they build their
    // rows, so the language has to be the same again when a row is checked; callbackError()
    // changes it for some rows and puts it back after each.
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}


using Kind = NativeSupabaseError::Kind;

namespace {

// Sets or removes an environment variable for the length of a test.
class EnvGuard {
public:
    // nullopt removes the variable, while an empty array sets it to an empty value. The two are
    // different cases for code that asks whether a variable exists.
    EnvGuard(const char *name, const std::optional<QByteArray> &value) : m_name(name)
    {
        // Asks for existence first, so that a variable that was set but empty is later put back as
        // empty and not removed.
        if (qEnvironmentVariableIsSet(name))
            m_previous = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Runs on every way out of the scope, also when a failing QCOMPARE returns early. It
    // overwrites whatever the test itself has put into the variable in the meantime, as
    // redirectURL() does.
    ~EnvGuard()
    {
        if (m_previous)
            qputenv(m_name, *m_previous);
        else
            qunsetenv(m_name);
    }

private:
    // Keeps the pointer and not a copy, so the name must outlive the guard; the callers pass
    // string literals.
    const char *m_name;
    std::optional<QByteArray> m_previous;
};

// The text of this id is repeated by hand in the JSON of several replies and stored records below,
// and has to change together with them.
const QUuid kUserA = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QUuid kUserB = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));

// extra holds further members without a comma in front: "identities":[] turns the reply into an
// object with id, email and identities. Left empty, it adds neither member nor comma.
QByteArray userReply(const QUuid &id, const QByteArray &extra = {})
{
    return "{\"id\":\"" + uuidText(id, UuidCase::Lower).toUtf8() + "\",\"email\":\"a@example.com\""
        + (extra.isEmpty() ? QByteArray() : "," + extra) + "}";
}

// The tokens and the e-mail say "old" so that a test can tell whether a reply has replaced them.
// expiresIn is 3600 even when no expiresAt is given; a test that wants neither has to reset it.
NativeAuthSession sessionFor(const QUuid &id, std::optional<QDateTime> expiresAt, std::optional<QString> provider = {})
{
    NativeAuthSession s;
    s.accessToken = QStringLiteral("access-old");
    s.refreshToken = QStringLiteral("refresh-old");
    s.expiresIn = 3600;
    s.expiresAt = expiresAt;
    s.user.id = id;
    s.user.email = QStringLiteral("old@example.com");
    s.provider = provider;
    return s;
}

// Builds the error a refused request would give, without a request. The sentence for the user and
// the server's raw detail come from the same call, since the checks on such errors may look at
// more than the sentence.
NativeSupabaseError serverErrorFrom(int status, const QByteArray &body)
{
    NativeSupabaseError::ServerDetail detail;
    const QString sentence = NativeSupabaseClient::userFacingServerMessage(body, &detail);
    return NativeSupabaseError::server(status, sentence, detail);
}

// A credential store whose calls finish after a delay set per call, so that a
// later write can finish before an earlier one if nothing keeps them in order.
class SlowSecureStore final : public SecureStore {
public:
    // Shared by reads, writes and removals and used up in the order the calls start, so a test has
    // to count all calls that come before the one it wants to slow down.
    QList<int> delays; // taken one per call, 0 when empty
    // Holds the entries. A test reaches into it to prepare or inspect them without a delay and
    // without using up an entry of the list above.
    MemorySecureStore inner;
    QCoro::Task<std::optional<QByteArray>> read(QString key) override
    {
        co_await pause();
        co_return co_await inner.read(key);
    }
    // Key and value are taken by value: the coroutine is suspended during the pause, and
    // references to the caller's objects could be dangling by the time the inner write runs.
    QCoro::Task<bool> write(QString key, QByteArray value) override
    {
        const int delay = delays.isEmpty() ? 0 : delays.takeFirst();
        co_await pause(delay);
        co_return co_await inner.write(key, value);
    }
    QCoro::Task<bool> remove(QString key) override
    {
        co_await pause();
        co_return co_await inner.remove(key);
    }
    bool isPersistent() const override { return true; }

private:
    // A negative ms takes the next delay from the list. Even a delay of 0 goes through a timer and
    // so through the event loop, which means that no call finishes before control has gone back to
    // the caller at least once.
    QCoro::Task<void> pause(int ms = -1)
    {
        const int delay = ms >= 0 ? ms : (delays.isEmpty() ? 0 : delays.takeFirst());
        QTimer timer;
        timer.setSingleShot(true);
        // Started before the wait below, which misses nothing: the timeout comes from the event
        // loop, and that gets no turn until the coroutine suspends.
        timer.start(delay);
        co_await qCoro(&timer, &QTimer::timeout);
    }
};

// A request body with one date and one number: the date shows how dates are written, and the
// number can be made NaN to give a body that JSON cannot hold.
struct Dated {
    QDateTime when;
    double ratio = 0;
    static Dated fromJson(const JsonReader &r) { return {r.required<QDateTime>(u"when"), 0}; }
    QJsonObject toJson(JsonDateStyle style) const { return JsonWriter(style).value(u"when", when).value(u"ratio", ratio).object(); }
};

} // namespace

class TestClientCore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Configuration
    void baseURLSources_data();
    void baseURLSources();
    void anonKeyAndConfigured_data();
    void webHost_data();
    void webHost();
    void anonKeyAndConfigured();
    void redirectURL();
    void shippedDictionaryLeavesRoomForTheEnvironment();
    void developmentCA();

    // Request pipeline
    void urlJoin_data();
    void urlJoin();
    void headerOrderAndOverrides_data();
    void headerOrderAndOverrides();
    void bodyDatesAreWholeSecondsUtc();
    void unencodableBodyIsNotSent();
    void replyStatusAndBody_data();
    void replyStatusAndBody();
    void notConfiguredSendsNothing();
    void invalidAddress();
    void timeoutAndCancelAreTold();
    void connectionRefused();
    void requestsWaitForAnExpectedTlsLoad();

    // Errors and sentences
    void serverSentence_data();
    void serverSentence();
    void rawDetailIsKept();
    void authenticationFailure_data();
    void authenticationFailure();
    void documentSupportSentence_data();
    void documentSupportSentence();
    void missingParentID_data();
    void missingParentID();
    void userFacingMessage_data();
    void userFacingMessage();

    // Session store
    void sessionRoundTrip();
    void storedRecordDecoding_data();
    void storedRecordDecoding();
    void undecodableRecordStaysInPlace();
    void clearRemovesBothSlots();
    void writesReachTheStoreInOrder();
    void saveDuringLoadWins();
    void expiryRule();

    // Sign-in session calls
    void sessionNeedsRefresh_data();
    void sessionNeedsRefresh();
    void refreshRequestAndExpiry_data();
    void refreshRequestAndExpiry();
    void refreshRefusedKeepsSession();
    void refreshWithoutTokens();
    void signOutDuringRefreshStays();
    void refreshWithoutSession();
    void displayName_data();
    void displayName();
    void recoveryLinks_data();
    void recoveryLinks();
    void recoveryOfAnotherUserWaitsForConsent();
    void identities();
    void sessionHandoff();
    void deleteAccount_data();
    void deleteAccount();
    void storeProfileAuthUser();

    // Callback parsing
    void expectedCallback_data();
    void expectedCallback();
    void callbackParameters_data();
    void callbackParameters();
    void callbackError_data();
    void callbackError();

private:
    // The base may have a path of its own; urlJoin() uses that to try different endings.
    QJsonObject configFor(const QUrl &base) const;
    // The server lives for the whole run, the four members after it for one test. They stand in
    // the order they depend on each other, so destruction in reverse takes the client before the
    // session store, and that one before the credential store it points to.
    std::unique_ptr<TestHttpsServer> m_server;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<MemorySecureStore> m_secure;
    std::unique_ptr<NativeSessionStore> m_sessions;
    std::unique_ptr<NativeSupabaseClient> m_client;
};

QJsonObject TestClientCore::configFor(const QUrl &base) const
{
    return QJsonObject{{"SUPABASE_URL", base.toString()}, {"SUPABASE_ANON_KEY", "anon-key"}};
}

// The server is started once for all tests; init() wipes what an earlier test has left in it.
void TestClientCore::initTestCase()
{
    m_server = std::make_unique<TestHttpsServer>();
}

// Runs before each row of each test. The objects are made from the bottom up: the session store is
// given a pointer to the credential store, and the client a reference to the session store.
void TestClientCore::init()
{
    NativeConfig::setInformationDictionary(configFor(m_server->baseUrl()));
    // The redirect address is computed once and then kept, so a value from an earlier test's
    // environment would otherwise still be in force.
    NativeConfig::resetAuthRedirectURL();
    m_server->clearRequests();
    // Answers 200 with an empty object, enough for tests that look only at the request. Setting it
    // also drops the previous test's handler, which may hold references to local variables that
    // are gone.
    m_server->setHandler([](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(200, "{}"); });
    m_clock = std::make_unique<ManualClock>();
    // Tests compare expiry times with this clock to the second, so the code under test must read
    // it and not the system's time.
    Clock::setShared(m_clock.get());
    m_secure = std::make_unique<MemorySecureStore>();
    m_sessions = std::make_unique<NativeSessionStore>(m_secure.get());
    m_client = std::make_unique<NativeSupabaseClient>(*m_sessions);
}

// Order matters here: pending writes need the session store and the credential store behind it, so
// they are finished before anything is destroyed.
void TestClientCore::cleanup()
{
    run(m_sessions->flush());
    m_client.reset();
    m_sessions.reset();
    m_secure.reset();
    // Taken out of the shared slot before it is destroyed, or the slot would point to a dead
    // object until the next init().
    Clock::setShared(nullptr);
    m_clock.reset();
}

// ---- Configuration ----

void TestClientCore::baseURLSources_data()
{
    QTest::addColumn<QJsonValue>("dictionary"); // undefined: no entry
    QTest::addColumn<QVariant>("environment");  // invalid: unset
    QTest::addColumn<QString>("expected");      // empty: nothing

    // Undefined stands for no entry at all; every other value, a number included, is put into the
    // dictionary.
    const QJsonValue none(QJsonValue::Undefined);
    const QVariant unset;
    QTest::newRow("dictionary, trimmed") << QJsonValue(" https://p.example.co \n") << unset << "https://p.example.co";
    // A placeholder nobody filled in counts as an answer, and the answer is no address, although
    // the environment has a good one. Missing, non-text and blank entries are different: the rows
    // below let the environment take over for them.
    QTest::newRow("unsubstituted variable does not fall through")
        << QJsonValue("$(SUPABASE_URL)") << QVariant("https://env.example.co") << "";
    QTest::newRow("template value") << QJsonValue("https://your-project-ref.supabase.co") << unset << "";
    QTest::newRow("missing entry: environment") << none << QVariant(" https://env.example.co ") << "https://env.example.co";
    QTest::newRow("entry not text: environment") << QJsonValue(42) << QVariant("https://env.example.co") << "https://env.example.co";
    QTest::newRow("blank entry: environment") << QJsonValue("  \n") << QVariant("https://env.example.co") << "https://env.example.co";
    QTest::newRow("environment of blanks") << none << QVariant("   ") << "";
    QTest::newRow("nowhere") << none << unset << "";
    QTest::newRow("http refused") << QJsonValue("http://p.example.co") << unset << "";
    // QUrl folds a scheme to lower case when it parses, so a check on the parsed address would
    // accept this row. It pins that the text itself has to start with the lower-case scheme.
    QTest::newRow("upper-case scheme refused") << QJsonValue("HTTPS://p.example.co") << unset << "";
    QTest::newRow("no host") << QJsonValue("https:///rest") << unset << "";
    QTest::newRow("not a URL") << QJsonValue("https://p example.co") << unset << "";
    // The address is handed out as written, slash included; it is the joining of base and path
    // that deals with the slash, see urlJoin().
    QTest::newRow("path kept") << QJsonValue("https://p.example.co/base/") << unset << "https://p.example.co/base/";
}

void TestClientCore::baseURLSources()
{
    QFETCH(QJsonValue, dictionary);
    QFETCH(QVariant, environment);
    QFETCH(QString, expected);
    QJsonObject info;
    if (!dictionary.isUndefined())
        info.insert("SUPABASE_URL", dictionary);
    NativeConfig::setInformationDictionary(info);
    // An invalid variant removes the variable for the row, so a SUPABASE_URL set on the machine
    // that runs the tests cannot change the result.
    EnvGuard env("SUPABASE_URL", environment.isValid() ? std::optional<QByteArray>(environment.toByteArray()) : std::nullopt);
    const auto url = NativeConfig::supabaseURL();
    // No address is compared as an empty string, which is how the rows write it.
    QCOMPARE(url ? url->toString() : QString(), expected);
}

void TestClientCore::anonKeyAndConfigured_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expectedKey");
    QTest::addColumn<bool>("configured");
    // The key loses its surrounding blanks, as the address does.
    QTest::newRow("both present") << "https://p.example.co" << " k1 " << "k1" << true;
    QTest::newRow("key missing") << "https://p.example.co" << "" << "" << false;
    // The template's text is looked for anywhere in the key, not only as the whole value.
    QTest::newRow("template key, also inside a longer text") << "https://p.example.co" << "xx-your-anon-key-yy" << "" << false;
    QTest::newRow("unsubstituted key") << "https://p.example.co" << "$(SUPABASE_ANON_KEY)" << "" << false;
    // Key and address are judged apart: the key is still handed out, but the app counts as
    // configured only with both.
    QTest::newRow("url missing") << "" << "k1" << "k1" << false;
}

void TestClientCore::anonKeyAndConfigured()
{
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(QString, expectedKey);
    QFETCH(bool, configured);
    // Both variables are removed because blank dictionary entries fall back to the environment,
    // and a value found there would fill in what a row leaves out on purpose.
    EnvGuard envURL("SUPABASE_URL", std::nullopt);
    EnvGuard envKey("SUPABASE_ANON_KEY", std::nullopt);
    NativeConfig::setInformationDictionary(QJsonObject{{"SUPABASE_URL", url}, {"SUPABASE_ANON_KEY", key}});
    QCOMPARE(NativeConfig::supabaseAnonKey().value_or(QString()), expectedKey);
    QCOMPARE(NativeConfig::isConfigured(), configured);
}

void TestClientCore::webHost_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("host");
    // An empty setting stands in for an absent one and gives the built-in host.
    QTest::newRow("absent") << "" << "quorrel.app";
    QTest::newRow("a host, trimmed") << " web.example.org " << "web.example.org";
    QTest::newRow("upper case folds") << "Web.Example.ORG" << "web.example.org";
    // From here on the setting is not a bare host name. Such a value is not trimmed down to its
    // host part but dropped as a whole, and the built-in host is used: web.example.org:8443 does
    // not become web.example.org.
    QTest::newRow("a scheme is no host") << "https://web.example.org" << "quorrel.app";
    QTest::newRow("a path is no host") << "web.example.org/x" << "quorrel.app";
    QTest::newRow("a user part is no host") << "me@web.example.org" << "quorrel.app";
    QTest::newRow("a port is no host") << "web.example.org:8443" << "quorrel.app";
    QTest::newRow("spaces inside") << "web example.org" << "quorrel.app";
}

void TestClientCore::webHost()
{
    QFETCH(QString, setting);
    EnvGuard env("QUORREL_WEB_HOST", std::nullopt);
    NativeConfig::setInformationDictionary(QJsonObject{{"QUORREL_WEB_HOST", setting}});
    // QTEST compares with the column of that name in the current row, which saves fetching it.
    QTEST(NativeConfig::webHost(), "host");
    NativeConfig::setInformationDictionary(std::nullopt);
}

void TestClientCore::redirectURL()
{
    {
        // With neither a dictionary entry nor a variable, the built-in callback address applies.
        // The cache is dropped after both are removed, because the next read computes the value
        // for good.
        EnvGuard env("AUTH_REDIRECT_URL", std::nullopt);
        NativeConfig::setInformationDictionary(QJsonObject{});
        NativeConfig::resetAuthRedirectURL();
        QCOMPARE(NativeConfig::authRedirectURL(), QUrl("com.quorrel.quorrel://login-callback"));
    }
    {
        EnvGuard env("AUTH_REDIRECT_URL", QByteArray("quorrel-dev://cb"));
        // Must come after the guard has set the variable and before the first read; otherwise the
        // address from the block above would still be returned.
        NativeConfig::resetAuthRedirectURL();
        QCOMPARE(NativeConfig::authRedirectURL(), QUrl("quorrel-dev://cb"));
        // Computed once: a later change of the environment is not seen.
        qputenv("AUTH_REDIRECT_URL", "other://x");
        QCOMPARE(NativeConfig::authRedirectURL(), QUrl("quorrel-dev://cb"));
    }
    {
        // A variable of blanks counts as not set.
        EnvGuard env("AUTH_REDIRECT_URL", QByteArray("   "));
        NativeConfig::resetAuthRedirectURL();
        QCOMPARE(NativeConfig::authRedirectURL(), QUrl("com.quorrel.quorrel://login-callback"));
    }
    // Drops the value computed under the guards above, so that nothing later sees an address from
    // an environment that no longer exists.
    NativeConfig::resetAuthRedirectURL();
}

void TestClientCore::shippedDictionaryLeavesRoomForTheEnvironment()
{
    // The file shipped with the app holds no usable value, so a development run
    // configured through the environment is not blocked by it.
    QVERIFY(QFile::exists(QStringLiteral(":/data/Info.json")));
    // init() has put in a dictionary with the test server's address. nullopt takes that away,
    // which leaves the shipped file as the dictionary to look in.
    NativeConfig::setInformationDictionary(std::nullopt);
    EnvGuard url("SUPABASE_URL", QByteArray("https://env.example.co"));
    EnvGuard key("SUPABASE_ANON_KEY", QByteArray("env-key"));
    QCOMPARE(NativeConfig::supabaseURL(), std::optional<QUrl>(QUrl("https://env.example.co")));
    QCOMPARE(NativeConfig::supabaseAnonKey(), std::optional<QString>("env-key"));
    QVERIFY(NativeConfig::isConfigured());
}

void TestClientCore::developmentCA()
{
    NativeConfig::setInformationDictionary(QJsonObject{});
    {
        // Blanks and the line break around the path are removed. The file does not exist as far as
        // the test is concerned: this looks up a path and does not load a certificate.
        EnvGuard env("QUORREL_DEV_CA", QByteArray(" /tmp/dev-ca.pem \n"));
        QCOMPARE(NativeConfig::developmentCAPath(), std::optional<QString>("/tmp/dev-ca.pem"));
    }
    {
        // Blanks alone give no path, the same as the unset variable further down.
        EnvGuard env("QUORREL_DEV_CA", QByteArray("  "));
        QVERIFY(!NativeConfig::developmentCAPath());
    }
    EnvGuard env("QUORREL_DEV_CA", std::nullopt);
    QVERIFY(!NativeConfig::developmentCAPath());
}

// ---- Request pipeline ----

void TestClientCore::urlJoin_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("target");
    // The base ends in a slash and the path starts with one, and the request must have a single
    // one between them.
    QTest::newRow("trailing slash") << "/" << "/rest/v1/profiles" << QByteArray("/rest/v1/profiles");
    QTest::newRow("several trailing slashes") << "///" << "/rest/v1/profiles" << QByteArray("/rest/v1/profiles");
    // The base's own path stays in front, and the query, with its * and =, arrives as written.
    QTest::newRow("base with a path of its own") << "/base/" << "/rest/v1/profiles?select=*&id=eq.1"
                                                 << QByteArray("/base/rest/v1/profiles?select=*&id=eq.1");
}

void TestClientCore::urlJoin()
{
    QFETCH(QString, basePath);
    QFETCH(QString, path);
    QFETCH(QByteArray, target);
    NativeConfig::setInformationDictionary(configFor(QUrl(m_server->baseUrl().toString() + basePath)));
    // The arguments after the method are the body, the access token, extra headers and the
    // time-out in seconds. The same order is used throughout, with the raw body and the
    // cancellation token as optional last ones.
    const auto out = run(m_client->request<EmptyResponse>(path, "GET", std::nullopt, std::nullopt, {}, 15));
    QVERIFY(out.ok());
    QCOMPARE(m_server->requests().size(), 1);
    // Compares the target as the server received it, so a doubled slash or a changed escape would
    // show.
    QCOMPARE(m_server->requests().first().target, target);
}

void TestClientCore::headerOrderAndOverrides_data()
{
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<NativeHeaders>("extra");
    QTest::addColumn<QString>("bodyKind"); // none, json, raw, both
    QTest::addColumn<QStringList>("expected"); // "name: value" of the headers the pipeline sets, in wire order

    QTest::newRow("no token") << false << NativeHeaders{} << "none"
                              << QStringList{"apikey: anon-key", "Accept: application/json"};
    QTest::newRow("token and JSON body")
        << true << NativeHeaders{} << "json"
        << QStringList{"apikey: anon-key", "Accept: application/json", "Authorization: Bearer tok",
                       "Content-Type: application/json"};
    // Extra headers that the pipeline does not set itself come after its own.
    QTest::newRow("extra Prefer") << true << NativeHeaders{{"Prefer", "return=minimal"}} << "none"
                                  << QStringList{"apikey: anon-key", "Accept: application/json",
                                                 "Authorization: Bearer tok", "Prefer: return=minimal"};
    // A replaced header keeps the place of the default it replaces, so Accept still comes before
    // Authorization.
    QTest::newRow("extra Accept and Authorization replace the defaults")
        << true << NativeHeaders{{"Accept", "text/csv"}, {"Authorization", "Bearer other"}} << "none"
        << QStringList{"apikey: anon-key", "Accept: text/csv", "Authorization: Bearer other"};
    // With a JSON body the pipeline's own Content-Type has the last word, since the caller's type
    // would not describe what is sent.
    QTest::newRow("extra Content-Type loses to a JSON body")
        << false << NativeHeaders{{"Content-Type", "image/png"}} << "json"
        << QStringList{"apikey: anon-key", "Accept: application/json", "Content-Type: application/json"};
    QTest::newRow("extra Content-Type survives with a raw body")
        << false << NativeHeaders{{"Content-Type", "image/png"}} << "raw"
        << QStringList{"apikey: anon-key", "Accept: application/json", "Content-Type: image/png"};
    // When both bodies are given, the raw one is sent and the caller's Content-Type stays, as if
    // there were no JSON body at all.
    QTest::newRow("raw body wins over a JSON body")
        << false << NativeHeaders{{"Content-Type", "image/png"}} << "both"
        << QStringList{"apikey: anon-key", "Accept: application/json", "Content-Type: image/png"};
}

void TestClientCore::headerOrderAndOverrides()
{
    QFETCH(bool, withToken);
    QFETCH(NativeHeaders, extra);
    QFETCH(QString, bodyKind);
    QFETCH(QStringList, expected);
    NativeRequestBody body;
    if (bodyKind == "json" || bodyKind == "both")
        body = QJsonObject{{"a", 1}};
    std::optional<QByteArray> raw;
    if (bodyKind == "raw" || bodyKind == "both")
        raw = QByteArray("\x89PNG raw");
    // GET when there is neither kind of body, otherwise POST.
    const auto out = run(m_client->request<EmptyResponse>("/rest/v1/x", body.isEmpty() && !raw ? "GET" : "POST", body,
                                                          withToken ? std::optional<QString>("tok") : std::nullopt,
                                                          extra, 15, raw));
    QVERIFY(out.ok());
    QCOMPARE(m_server->requests().size(), 1);
    const auto &request = m_server->requests().first();
    // The network layer adds headers of its own, such as Host, which are left out of the
    // comparison. Names are folded to lower case just for this look-up; the list below keeps them
    // as they came over the wire.
    const QSet<QByteArray> ours{"apikey", "accept", "authorization", "prefer", "content-type"};
    QStringList seen;
    for (const auto &[name, value] : request.headers)
        if (ours.contains(name.toLower()))
            seen << QString::fromUtf8(name + ": " + value);
    QCOMPARE(seen, expected);
    if (bodyKind == "json")
        QCOMPARE(request.body, QByteArray(R"({"a":1})"));
    // Also covers the row with both bodies: what arrives must be the raw bytes and not the JSON.
    if (raw)
        QCOMPARE(request.body, *raw);
}

void TestClientCore::bodyDatesAreWholeSecondsUtc()
{
    // Half past nine with an offset of 3600 seconds is 08:30 UTC. The 987 milliseconds are cut
    // off, not rounded up to the next second.
    Dated body{QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0, 987), Qt::OffsetFromUTC, 3600), 0.5};
    QVERIFY(run(m_client->request<EmptyResponse>("/rest/v1/x", "POST", body, std::nullopt, {}, 15)).ok());
    // QJsonObject keeps its keys sorted, so ratio comes before when although toJson() adds them
    // the other way round.
    QCOMPARE(m_server->requests().first().body, QByteArray(R"({"ratio":0.5,"when":"2025-03-01T08:30:00Z"})"));
}

void TestClientCore::unencodableBodyIsNotSent()
{
    // JSON has no way to write NaN. Left to itself, QJsonValue would turn it into null and the
    // server would get a wrong value without anyone noticing.
    Dated body{QDateTime::currentDateTimeUtc(), std::numeric_limits<double>::quiet_NaN()};
    bool threw = false;
    // This failure comes out of the call as an exception, unlike the failures of a request, which
    // other tests read from the outcome's error. Hence the try around the whole call.
    try {
        run(m_client->request<EmptyResponse>("/rest/v1/x", "POST", body, std::nullopt, {}, 15));
    } catch (const JsonEncodeError &) {
        threw = true;
    }
    QVERIFY(threw);
    QVERIFY(m_server->requests().isEmpty());
}

void TestClientCore::replyStatusAndBody_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("replyType"); // empty, list, optional
    QTest::addColumn<QString>("expected");  // "ok:<n>", "none", "decode", "server:<status>:<sentence>"

    QTest::newRow("204 empty, body ignored") << 204 << QByteArray() << "empty" << "ok:0";
    // A caller that expects no reply does not have the body looked at, so one that is not JSON
    // does no harm under a success status.
    QTest::newRow("200 garbage, body ignored") << 200 << QByteArray("<html>") << "empty" << "ok:0";
    // An empty body is not an empty list: where rows are expected it is a decoding error, while []
    // in the next row is fine.
    QTest::newRow("204 empty for a list") << 204 << QByteArray() << "list" << "decode";
    QTest::newRow("200 [] for a list") << 200 << QByteArray("[]") << "list" << "ok:0";
    // 4.0 passes as an integer because it has no fractional part; the 3.5 of the next row is
    // refused rather than rounded.
    QTest::newRow("200 rows") << 200 << QByteArray(R"([{"credits_used":3},{"credits_used":4.0}])") << "list" << "ok:2";
    QTest::newRow("200 fraction for an integer") << 200 << QByteArray(R"([{"credits_used":3.5}])") << "list" << "decode";
    // The reply type itself is optional here, so null is a valid answer that holds no value.
    QTest::newRow("200 null for an optional reply") << 200 << QByteArray("null") << "optional" << "none";
    // The expected text has the status and the sentence in the interface language, not the
    // server's English message.
    QTest::newRow("401 JSON error body")
        << 401 << QByteArray(R"({"code":"invalid_token","message":"JWT expired"})") << "list"
        << QString(QStringLiteral("server:401:") + tableSentence(L::errSessionExpired));
    QTest::newRow("500 HTML body") << 500 << QByteArray("<html><body>Bad gateway</body></html>") << "list"
                                   << QString(QStringLiteral("server:500:") + tableSentence(L::errServerFailed));
    QTest::newRow("404 empty body") << 404 << QByteArray() << "empty" << QString(QStringLiteral("server:404:") + tableSentence(L::errServerFailed));
}

void TestClientCore::replyStatusAndBody()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, replyType);
    QFETCH(QString, expected);
    m_server->setHandler([=](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(status, body); });

    // The three reply types give three different outcome types, so each branch reduces its own to
    // this error and a short text, and a single comparison at the end serves them all.
    std::exception_ptr error;
    QString result;
    if (replyType == "empty") {
        auto out = run(m_client->request<EmptyResponse>("/rest/v1/x", "PATCH", EmptyRequest{}, "t", {}, 15));
        error = out.error;
        // Set without asking whether the request succeeded; the block for errors below replaces it
        // if there was one.
        result = "ok:0";
    } else if (replyType == "list") {
        auto out = run(m_client->request<QList<AICreditUsage>>("/rest/v1/x", "GET", std::nullopt, "t", {}, 15));
        error = out.error;
        if (out.ok())
            result = QStringLiteral("ok:%1").arg(out.value->size());
    } else {
        auto out = run(m_client->request<std::optional<QList<AICreditUsage>>>("/rest/v1/x", "GET", std::nullopt, "t", {}, 15));
        error = out.error;
        if (out.ok())
            result = out.value->has_value() ? "some" : "none";
    }
    // Rethrown to find its type. Only server errors and decoding errors have a text here; any
    // other exception leaves the test and fails it.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const NativeSupabaseError &e) {
            QCOMPARE(e.kind(), Kind::server);
            result = QStringLiteral("server:%1:%2").arg(e.statusCode()).arg(e.errorDescription());
        } catch (const JsonDecodeError &) {
            result = "decode";
        }
    }
    QCOMPARE(result, expected);
}

void TestClientCore::notConfiguredSendsNothing()
{
    EnvGuard envURL("SUPABASE_URL", std::nullopt);
    // The dictionary has the address but no key, which makes the configuration incomplete. The
    // error must come before anything goes out, hence the check that the server has seen no
    // request.
    NativeConfig::setInformationDictionary(QJsonObject{{"SUPABASE_URL", m_server->baseUrl().toString()}});
    const auto out = run(m_client->request<EmptyResponse>("/rest/v1/x", "GET", std::nullopt, "t", {}, 15));
    QVERIFY(out.errorAs<NativeSupabaseError>());
    QCOMPARE(out.errorAs<NativeSupabaseError>()->kind(), Kind::notConfigured);
    QVERIFY(m_server->requests().isEmpty());
}

void TestClientCore::invalidAddress()
{
    // The blank in the path is not escaped on the caller's behalf: the address counts as invalid
    // and no request is sent.
    const auto out = run(m_client->request<EmptyResponse>("/rest/v1/a b", "GET", std::nullopt, "t", {}, 15));
    QVERIFY(out.errorAs<NativeSupabaseError>());
    QCOMPARE(out.errorAs<NativeSupabaseError>()->kind(), Kind::invalidResponse);
    QVERIFY(m_server->requests().isEmpty());
}

void TestClientCore::timeoutAndCancelAreTold()
{
    m_server->setHandler([](const TestHttpsServer::Request &) {
        auto r = TestHttpsServer::Response::json(200, "{}");
        // Five seconds, far beyond the 0.3 seconds the first request waits, so it is the time-out
        // that ends it and not the reply.
        r.delayMs = 5000;
        return r;
    });
    // The idle time-out runs out while the server sits on its answer.
    auto timedOut = run(m_client->request<EmptyResponse>("/rest/v1/slow", "GET", std::nullopt, "t", {}, 0.3));
    const auto *timeoutError = timedOut.errorAs<NativeNetworkError>();
    QVERIFY(timeoutError);
    QCOMPARE(timeoutError->kind(), NativeNetworkError::Kind::TimedOut);
    QCOMPARE(NativeSupabaseClient::userFacingMessage(timedOut.error), tableSentence(L::graphErrorTimedOut));
    // A time-out says nothing about the session. If it counted as an authentication failure, a
    // slow network would look like an expired sign-in.
    QVERIFY(!NativeSupabaseClient::isAuthenticationFailure(timedOut.error));

    // The caller gives up once the request has reached the server.
    CancellationToken token;
    // Cancels once the server has received the request, so what is tested is the breaking off of a
    // request under way and not one that never started. With the token as context object, the
    // connection ends when the token goes out of scope.
    connect(m_server.get(), &TestHttpsServer::requestReceived, &token, [&token] { token.cancel(); });
    auto cancelled = run(m_client->request<EmptyResponse>("/rest/v1/slow", "GET", std::nullopt, "t", {}, 15, std::nullopt, &token));
    const auto *cancelError = cancelled.errorAs<NativeNetworkError>();
    // Ending early by time-out and by the caller's wish are told apart, in the error's kind as
    // well as in the sentence.
    QVERIFY(cancelError);
    QCOMPARE(cancelError->kind(), NativeNetworkError::Kind::Cancelled);
    QCOMPARE(NativeSupabaseClient::userFacingMessage(cancelled.error), tableSentence(L::graphErrorCancelled));
}

// Whether the dynamic loader has an object whose path contains `part` (a plugin folder).
static bool objectLoaded(const char *part)
{
    // dl_iterate_phdr stops at the first object for which the callback returns non-zero and
    // returns that value, so 0 means that no path matched. The callback is a C function pointer
    // and cannot capture, so the text travels through the data pointer; the cast only serves that
    // pointer's type, and nothing is written.
    return dl_iterate_phdr([](dl_phdr_info *info, size_t, void *wanted) {
               return info->dlpi_name && std::strstr(info->dlpi_name, static_cast<const char *>(wanted)) ? 1 : 0;
           },
                           const_cast<char *>(part)) != 0;
}

void TestClientCore::connectionRefused()
{
    // Listening on port 0 lets the system choose a free port. Closing the socket again leaves a
    // port number on which nobody answers, so a connection to it is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    NativeConfig::setInformationDictionary(configFor(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port))));
    const auto out = run(m_client->request<EmptyResponse>("/rest/v1/x", "GET", std::nullopt, "t", {}, 15));
    QVERIFY(out.errorAs<NativeNetworkError>());
    // Refused is not the same as not connected: the user is told that the service cannot be
    // reached, not that the device is offline.
    QCOMPARE(out.errorAs<NativeNetworkError>()->kind(), NativeNetworkError::Kind::Other);
    QCOMPARE(NativeSupabaseClient::userFacingMessage(out.error), tableSentence(L::graphErrorUnreachable));
    // A refusal proves there is a network: neither the shared session nor the refusal loads
    // the system's network monitor (GIO and its libraries), so a start against a backend
    // that is down does not map them.
    std::unique_ptr<QNetworkReply> reply(
        NativeNetwork::session()->get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
    // The reply's signal comes from the event loop, which first runs in the wait below, so a spy
    // made after the request was started still sees it.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(NativeNetworkError::fromReply(reply.get(), false).kind(), NativeNetworkError::Kind::Other);
    // Looks for the folder name in the paths of the loaded objects. It speaks for the whole
    // process, so a plugin loaded by any earlier test would fail it too.
    QVERIFY(!objectLoaded("/networkinformation/"));
}

// Start-up says a TLS load is coming before its first request: an https request made meanwhile
// goes out only once a worker has loaded it, and is not lost.
void TestClientCore::requestsWaitForAnExpectedTlsLoad()
{
    // From here until loadTls() has run, https requests are held back.
    NativeNetwork::expectTlsLoad();
    QVERIFY(!NativeNetwork::tlsLoad().isFinished());
    // The task starts running at this call and not at run() further down, so it is already waiting
    // for the load while the test waits below.
    auto pending = m_client->request<EmptyResponse>("/rest/v1/x", "GET", std::nullopt, "t", {}, 15);
    // Long enough for a request on loopback to arrive, were it sent.
    QTest::qWait(300);
    QCOMPARE(m_server->requests().size(), 0);
    // Loads on a thread of its own, as start-up does with its worker. The join makes sure that the
    // load is over before the next line asks for it.
    std::thread([] { NativeNetwork::loadTls(); }).join();
    QVERIFY(NativeNetwork::tlsLoad().isFinished());
    const auto out = run(std::move(pending));
    QVERIFY(out.ok());
    // Exactly one: the request that was held back went out once and was not repeated.
    QCOMPARE(m_server->requests().size(), 1);
    // Nothing expected: a request goes straight out.
    QVERIFY(run(m_client->request<EmptyResponse>("/rest/v1/x", "GET", std::nullopt, "t", {}, 15)).ok());
    QCOMPARE(m_server->requests().size(), 2);
}

// ---- Errors and sentences ----

void TestClientCore::serverSentence_data()
{
    // The number at the start of a row's name is the rule's place in the order in which the rules
    // are tried. Several bodies would fit more than one rule, so the rows pin the order as well as
    // the sentences.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    const QString generic = tableSentence(L::errServerFailed);
    const QString linkedElsewhere = tableSentence(L::errIdentityLinkedElsewhere);

    // Table import codes come back as themselves.
    QTest::newRow("import code too_large") << QByteArray(R"({"error":{"code":"too_large"}})") << "too_large";
    // An error object gives its code back only if the code is one of the known import codes;
    // otherwise the general sentence is used.
    QTest::newRow("import object, other code") << QByteArray(R"({"error":{"code":"boom"}})") << generic;
    QTest::newRow("empty body") << QByteArray() << generic;
    QTest::newRow("HTML page") << QByteArray("<html>oops</html>") << generic;
    QTest::newRow("JSON array") << QByteArray("[1]") << generic;
    QTest::newRow("no known key") << QByteArray(R"({"hint":"x"})") << generic;

    // The text would also fit rule 6, which looks for an identity that is already linked but
    // speaks of another user. Trying this rule first, and without regard to case, keeps the two
    // apart.
    QTest::newRow("1 already linked, any case, before 6")
        << QByteArray(R"({"msg":"Identity Is Already Linked To This User"})")
        << tableSentence(L::errIdentityLinkedHere);
    // The code may be in error, code or error_code. Here error is plain text and counts as the
    // code.
    QTest::newRow("2 bucket code") << QByteArray(R"({"error":"NoSuchBucket"})")
                                   << tableSentence(L::errStorageNotConfigured);
    QTest::newRow("2 bucket text") << QByteArray(R"({"message":"Bucket not found"})")
                                   << tableSentence(L::errStorageNotConfigured);
    QTest::newRow("3 quota") << QByteArray(R"({"message":"Storage quota exceeded"})")
                             << tableSentence(L::errStorageFull);
    const QString uploadDenied = tableSentence(L::errUploadDenied);
    QTest::newRow("4 AccessDenied") << QByteArray(R"({"code":"AccessDenied"})") << uploadDenied;
    // The same code 42501 has a different meaning in rule 25. The table named in the message
    // decides, and this rule comes first.
    QTest::newRow("4 table permission") << QByteArray(R"({"code":"42501","message":"permission denied for table library_items"})")
                                        << uploadDenied;
    // Needs both signs, the policy's name and the word storage, and finds them even when they are
    // in different fields. The next row has the first sign alone and gets the general sentence.
    QTest::newRow("4 RLS with storage")
        << QByteArray(R"({"message":"new row violates row-level security policy","error_description":"storage"})") << uploadDenied;
    QTest::newRow("4 RLS alone is not it") << QByteArray(R"({"message":"new row violates row-level security policy"})") << generic;
    QTest::newRow("5 assets") << QByteArray(R"({"message":"relation library_item_assets does not exist","code":"42P01"})")
                              << tableSentence(L::errAssetRecordFailed);
    QTest::newRow("6 linked to another") << QByteArray(R"({"msg":"Identity is already linked to another user"})") << linkedElsewhere;
    QTest::newRow("7 invalid_credentials") << QByteArray(R"({"error_code":"invalid_credentials","msg":"x"})")
                                           << tableSentence(L::errInvalidCredentials);
    // Codes are compared exactly, unlike the texts, where case does not matter.
    QTest::newRow("7 in capitals matches no code") << QByteArray(R"({"error_code":"INVALID_CREDENTIALS"})") << generic;
    QTest::newRow("8") << QByteArray(R"({"error_code":"email_not_confirmed"})") << tableSentence(L::errEmailNotConfirmed);
    QTest::newRow("9") << QByteArray(R"({"error_code":"user_already_exists"})") << tableSentence(L::errUserAlreadyExists);
    // The status is repeated in code as a number, so error_code has to be asked first, or the rule
    // would look for "422".
    QTest::newRow("10 error_code before a numeric code")
        << QByteArray(R"({"code":422,"error_code":"weak_password"})") << tableSentence(L::errWeakPassword);
    QTest::newRow("11") << QByteArray(R"({"error_code":"email_address_invalid"})") << tableSentence(L::errEmailInvalid);
    QTest::newRow("12") << QByteArray(R"({"error_code":"too_many_requests"})") << tableSentence(L::errRateLimited);
    QTest::newRow("13") << QByteArray(R"({"error_code":"refresh_token_not_found"})") << tableSentence(L::errSessionExpired);
    QTest::newRow("14") << QByteArray(R"({"error_code":"flow_state_expired"})") << tableSentence(L::errVerificationExpired);
    QTest::newRow("15") << QByteArray(R"({"error_code":"manual_linking_disabled"})") << tableSentence(L::errLinkingDisabled);
    QTest::newRow("16") << QByteArray(R"({"error_code":"identity_already_exists"})") << linkedElsewhere;
    QTest::newRow("17") << QByteArray(R"({"error_code":"single_identity_not_deletable"})")
                        << tableSentence(L::errLastIdentity);
    QTest::newRow("18") << QByteArray(R"({"error_code":"provider_disabled"})") << tableSentence(L::errProviderUnavailable);
    QTest::newRow("19") << QByteArray(R"({"error_code":"nonce_mismatch"})") << tableSentence(L::errProviderCheckFailed);
    QTest::newRow("20") << QByteArray(R"({"code":"PGRST205"})") << tableSentence(L::errTodoTableMissing);
    QTest::newRow("21") << QByteArray(R"({"code":"42703"})") << tableSentence(L::errTodoSchemaOutdated);
    // One database code with two sentences: a message that names the url column gets its own, and
    // any other missing value gets the general one in the next row.
    QTest::newRow("22 with url") << QByteArray(R"({"code":"23502","message":"null value in column \"url\""})")
                                 << tableSentence(L::errTodoURLUnsupported);
    QTest::newRow("22 other") << QByteArray(R"({"code":"23502","message":"null value in column title"})")
                              << tableSentence(L::errTodoMissingInfo);
    QTest::newRow("23 deferred") << QByteArray(R"({"code":"23514","message":"deferred_items_check"})")
                                 << tableSentence(L::errTodoURLInvalid);
    QTest::newRow("23 other") << QByteArray(R"({"code":"23514","message":"check"})") << tableSentence(L::errTodoRejected);
    QTest::newRow("24 delete folder") << QByteArray(R"({"code":"PGRST202","message":"Could not find delete_favorite_folder"})")
                                      << tableSentence(L::errFolderDeleteUnavailable);
    QTest::newRow("24 other") << QByteArray(R"({"code":"42883"})") << tableSentence(L::errLibraryServiceIncomplete);
    // For a missing permission the message says which kind of entry was being written. The next
    // row, with a folder table in the message, gets the library's sentence instead.
    QTest::newRow("25 todo") << QByteArray(R"({"code":"42501","message":"Todo insert"})")
                             << tableSentence(L::errTodoWriteDenied);
    QTest::newRow("25 other") << QByteArray(R"({"code":"42501","message":"favorite_folders"})")
                              << tableSentence(L::errLibraryWriteDenied);
    // A duplicate is taken for a folder name unless the message names the deferred_items table, as
    // the next row shows.
    QTest::newRow("26 deferred_items") << QByteArray(R"({"code":"23505","message":"duplicate key on deferred_items"})")
                                       << tableSentence(L::errTodoExists);
    QTest::newRow("26 folder name") << QByteArray(R"({"code":"23505","message":"duplicate key value"})")
                                    << tableSentence(L::errFolderNameExists);
    // There is no code at all here, so the sentence is found from the text alone.
    QTest::newRow("27 without a code") << QByteArray(R"({"error_description":"Invalid State"})")
                                       << tableSentence(L::errVerificationExpired);
    // A code that no rule knows must not end the search: the rule that goes by the text is still
    // tried.
    QTest::newRow("27 after an unknown code") << QByteArray(R"({"code":"X1","msg":"code verifier mismatch"})")
                                              << tableSentence(L::errVerificationExpired);
    QTest::newRow("28 unknown code") << QByteArray(R"({"code":"P0001","message":"raise"})") << generic;
    // A code sent as a number is read as its digits and then matches the same rule as the text
    // "23505".
    QTest::newRow("numeric code alone as its text") << QByteArray(R"({"code":23505})") << tableSentence(L::errFolderNameExists);
    // error is an object here and gives no code, so the search goes on to the next key instead of
    // stopping at it.
    QTest::newRow("error object is not a code") << QByteArray(R"({"error":{"code":"x"},"code":"23505"})")
                                                << tableSentence(L::errFolderNameExists);
}

void TestClientCore::serverSentence()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QCOMPARE(NativeSupabaseClient::userFacingServerMessage(body), expected);
}

void TestClientCore::rawDetailIsKept()
{
    m_server->setHandler([](const TestHttpsServer::Request &) {
        // Has the code in two places: the number 400 repeats the HTTP status, and error_code
        // carries the meaning.
        return TestHttpsServer::Response::json(400, R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token: Refresh Token Not Found"})");
    });
    const auto out = run(m_client->request<EmptyResponse>("/auth/v1/token", "POST", EmptyRequest{}, std::nullopt, {}, 15));
    const auto *e = out.errorAs<NativeSupabaseError>();
    QVERIFY(e);
    QCOMPARE(e->statusCode(), 400);
    // The error holds two texts: this one is for the user in the interface language, and the
    // server's own words stay in serverDetail(), where other code can still examine them.
    QCOMPARE(e->message(), tableSentence(L::errSessionExpired));
    QCOMPARE(e->serverDetail().code.value_or(QString()), QStringLiteral("refresh_token_not_found"));
    QCOMPARE(e->serverDetail().text, QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
}

void TestClientCore::authenticationFailure_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("expected");
    // Status 401 is enough by itself; the body need not even be JSON.
    QTest::newRow("401 any body") << 401 << QByteArray("<html>") << true;
    // Under other statuses the code or the text has to show that the session is gone, since 400 is
    // also the answer to many ordinary mistakes.
    QTest::newRow("refused refresh token") << 400
                                           << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Already Used"})")
                                           << true;
    QTest::newRow("refresh token not found code") << 400 << QByteArray(R"({"error_code":"refresh_token_not_found"})") << true;
    QTest::newRow("JWT EXPIRED in capitals on 403") << 403 << QByteArray(R"({"message":"JWT EXPIRED"})") << true;
    QTest::newRow("session not found") << 404 << QByteArray(R"({"msg":"Session not found"})") << true;
    // A missing permission on one table is not a lost session. Were it counted as one, a user
    // could be signed out for trying something that is not allowed.
    QTest::newRow("ordinary 403") << 403 << QByteArray(R"({"code":"42501","message":"permission denied"})") << false;
    QTest::newRow("500") << 500 << QByteArray() << false;
}

void TestClientCore::authenticationFailure()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, expected);
    QCOMPARE(NativeSupabaseClient::isAuthenticationFailure(serverErrorFrom(status, body)), expected);
    // Other cases and other errors.
    QVERIFY(NativeSupabaseClient::isAuthenticationFailure(NativeSupabaseError(Kind::notAuthenticated)));
    // The remaining checks do not depend on the row: a reply that made no sense, a refused
    // connection and a decoding error all leave the session's standing open.
    QVERIFY(!NativeSupabaseClient::isAuthenticationFailure(NativeSupabaseError(Kind::invalidResponse)));
    QVERIFY(!NativeSupabaseClient::isAuthenticationFailure(
        NativeNetworkError(NativeNetworkError::Kind::Other, QNetworkReply::ConnectionRefusedError, "refused")));
    QVERIFY(!NativeSupabaseClient::isAuthenticationFailure(JsonDecodeError("x")));
}

void TestClientCore::documentSupportSentence_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("documentSentence");
    QTest::newRow("kind check constraint")
        << QByteArray(R"({"code":"23514","message":"new row for relation \"library_items\" violates check constraint \"library_items_kind_check\""})")
        << true;
    QTest::newRow("invalid kind") << QByteArray(R"({"code":"P0001","message":"Invalid library item kind: doc"})") << true;
    // Counts as missing document support because the message names the procedure as well as the
    // schema cache; the last row has the schema cache alone and does not.
    QTest::newRow("procedure missing from schema cache")
        << QByteArray(R"({"code":"PGRST202","message":"Could not find the function public.save_library_item_to_folders in the schema cache"})")
        << true;
    QTest::newRow("schema cache alone") << QByteArray(R"({"code":"PGRST202","message":"x in the schema cache"})") << false;
}

void TestClientCore::documentSupportSentence()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, documentSentence);
    const auto e = serverErrorFrom(400, body);
    const QString sentence = tableSentence(L::errDocumentsUnavailable);
    // Compares two truth values, so a row marked false only requires some other sentence and does
    // not say which. Both ways of asking for the text must agree.
    QCOMPARE(e.errorDescription() == sentence, documentSentence);
    QCOMPARE(NativeSupabaseClient::userFacingMessage(e) == sentence, documentSentence);
}

void TestClientCore::missingParentID_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("expected");
    // The same fault is reported in two forms, by the API's schema cache here and by the database
    // in the next row, and both have to be recognised.
    QTest::newRow("column missing from schema cache")
        << QByteArray(R"({"code":"PGRST204","message":"Could not find the 'parent_id' column of 'favorite_folders' in the schema cache"})")
        << true;
    QTest::newRow("column does not exist") << QByteArray(R"({"code":"42703","message":"column \"parent_id\" does not exist"})") << true;
    QTest::newRow("other column") << QByteArray(R"({"code":"42703","message":"column \"hue\" does not exist"})") << false;
    // The column is named, but the complaint is about its value, so the column does exist.
    QTest::newRow("parent_id without absence") << QByteArray(R"({"code":"23503","message":"parent_id violates foreign key"})") << false;
}

void TestClientCore::missingParentID()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, expected);
    QCOMPARE(NativeSupabaseClient::isMissingParentIDError(serverErrorFrom(400, body)), expected);
    QVERIFY(!NativeSupabaseClient::isMissingParentIDError(NativeSupabaseError(Kind::invalidResponse)));
}

void TestClientCore::userFacingMessage_data()
{
    // Picks a case of the switch in userFacingMessage(). The errors are of different types and are
    // made there, so the numbers in both places have to match.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not connected") << 0 << tableSentence(L::graphErrorOffline);
    QTest::newRow("timed out") << 1 << tableSentence(L::graphErrorTimedOut);
    QTest::newRow("cancelled") << 2 << tableSentence(L::graphErrorCancelled);
    QTest::newRow("other network") << 3 << tableSentence(L::graphErrorUnreachable);
    QTest::newRow("decoding error") << 4 << tableSentence(L::errNotCompleted);
    QTest::newRow("not authenticated") << 5 << tableSentence(L::errNotAuthenticated);
    QTest::newRow("not configured") << 6 << tableSentence(L::errNotConfigured);
}

void TestClientCore::userFacingMessage()
{
    QFETCH(int, which);
    QFETCH(QString, expected);
    std::exception_ptr e;
    switch (which) {
    case 0: e = std::make_exception_ptr(NativeNetworkError(NativeNetworkError::Kind::NotConnected, QNetworkReply::TemporaryNetworkFailureError, "")); break;
    // Has the same Qt error code as the cancelled case below. The sentences differ, so they must
    // be chosen by the kind and not by Qt's code.
    case 1: e = std::make_exception_ptr(NativeNetworkError(NativeNetworkError::Kind::TimedOut, QNetworkReply::OperationCanceledError, "")); break;
    case 2: e = std::make_exception_ptr(NativeNetworkError(NativeNetworkError::Kind::Cancelled, QNetworkReply::OperationCanceledError, "")); break;
    // A failed TLS handshake has no sentence of its own and is told as a service that cannot be
    // reached.
    case 3: e = std::make_exception_ptr(NativeNetworkError(NativeNetworkError::Kind::Other, QNetworkReply::SslHandshakeFailedError, "")); break;
    case 4: e = std::make_exception_ptr(JsonDecodeError("x")); break;
    case 5: e = std::make_exception_ptr(NativeSupabaseError(Kind::notAuthenticated)); break;
    case 6: e = std::make_exception_ptr(NativeSupabaseError(Kind::notConfigured)); break;
    }
    QCOMPARE(NativeSupabaseClient::userFacingMessage(e), expected);
}

// ---- Session store ----

void TestClientCore::sessionRoundTrip()
{
    // The 123 milliseconds are there to show that fractions of a second survive the round trip.
    NativeAuthSession s = sessionFor(kUserA, QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9, 123), Qt::UTC), "google");
    s.user.displayName = QStringLiteral("Ada");
    m_sessions->save(s);
    // Checked before the flush: a saved session can be read at once, while the write to the
    // credential store is still on its way.
    QCOMPARE(m_sessions->read(), std::optional<NativeAuthSession>(s));
    run(m_sessions->flush());

    // What reaches the credential store: field names, upper-case id, seconds since 2001.
    const QJsonObject stored = QJsonDocument::fromJson(m_secure->entries().value(NativeSessionStore::sessionKey)).object();
    QCOMPARE(stored.value("user").toObject().value("id").toString(), uuidText(kUserA, UuidCase::Upper));
    QVERIFY(stored.value("expiresAt").isDouble());
    // The instant above lies 8891 days and 25,689.123 seconds after the start of 2001, so the
    // stored number is 768208089.123. Counting from 1970 instead would move every stored expiry by
    // 31 years.
    QCOMPARE(stored.value("expiresAt").toDouble(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).msecsTo(*s.expiresAt) / 1000.0);
    // An empty optional is left out of the record and not written as null.
    QVERIFY(!stored.value("user").toObject().contains("avatarURL"));

    // A second store over the same entries stands for the next start of the app: it knows nothing
    // until load() has read them.
    NativeSessionStore again(m_secure.get());
    run(again.load());
    QCOMPARE(again.read(), std::optional<NativeAuthSession>(s));

    // The other extreme, a session with every optional field empty, has to come back with the
    // fields still empty and not filled with zeros or empty texts.
    NativeAuthSession bare = sessionFor(kUserB, std::nullopt);
    bare.expiresIn.reset();
    bare.user.email.reset();
    m_sessions->save(bare);
    run(m_sessions->flush());
    NativeSessionStore third(m_secure.get());
    run(third.load());
    QCOMPARE(third.read(), std::optional<NativeAuthSession>(bare));
}

void TestClientCore::storedRecordDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("reads");
    // Shared by the rows that need a valid user. It stands last in each record, so the row adds
    // only the closing brace.
    const QByteArray user = R"("user":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e"})";
    QTest::newRow("minimal: optional fields absent") << QByteArray(R"({"accessToken":"a","refreshToken":"r",)" + user + "}") << true;
    QTest::newRow("nulls count as absent")
        << QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresIn":null,"expiresAt":null,"provider":null,)" + user + "}") << true;
    QTest::newRow("extra keys ignored") << QByteArray(R"({"accessToken":"a","refreshToken":"r","extra":[1],)" + user + "}") << true;
    // The server's replies have dates as text, but the stored record has them as numbers. A record
    // with the wrong form is refused as a whole instead of being read without its expiry.
    QTest::newRow("expiresAt as ISO text") << QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresAt":"2025-01-01T00:00:00Z",)" + user + "}") << false;
    QTest::newRow("fraction in expiresIn") << QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresIn":1.5,)" + user + "}") << false;
    QTest::newRow("user without id") << QByteArray(R"({"accessToken":"a","refreshToken":"r","user":{"email":"x"}})") << false;
    QTest::newRow("invalid id") << QByteArray(R"({"accessToken":"a","refreshToken":"r","user":{"id":"nope"}})") << false;
    QTest::newRow("refresh token missing") << QByteArray(R"({"accessToken":"a",)" + user + "}") << false;
    QTest::newRow("not JSON") << QByteArray("garbage") << false;
}

void TestClientCore::storedRecordDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, reads);
    const auto session = NativeSessionStore::decode(bytes);
    QCOMPARE(session.has_value(), reads);
    if (session) {
        QCOMPARE(session->user.id, kUserA);
        // Holds for every row that reads, since those leave the three fields out or set them to
        // null.
        QVERIFY(!session->expiresAt && !session->expiresIn && !session->provider);
    }
}

void TestClientCore::undecodableRecordStaysInPlace()
{
    // Written straight into the credential store, past the session store, which could not produce
    // such a record.
    run(m_secure->write(NativeSessionStore::sessionKey, "broken"));
    run(m_sessions->load());
    QVERIFY(m_sessions->isLoaded());
    QVERIFY(!m_sessions->read());
    // Loading is complete and there is no session, yet the bytes remain: a record that cannot be
    // read is not deleted by merely reading it.
    QCOMPARE(m_secure->entries().value(NativeSessionStore::sessionKey), QByteArray("broken"));
}

void TestClientCore::clearRemovesBothSlots()
{
    m_sessions->clear(); // nothing stored: no harm
    run(m_sessions->flush());
    m_sessions->save(sessionFor(kUserA, std::nullopt));
    // Put there directly, as the session store is only asked to remove it. The flush that follows
    // makes sure that the session is in place as well before either slot is cleared.
    run(m_secure->write(NativeSessionStore::googlePKCEKey, "verifier"));
    run(m_sessions->flush());
    m_sessions->clearGooglePKCEVerifier();
    run(m_sessions->flush());
    // Clearing the verifier alone must leave the session where it is.
    QVERIFY(!m_secure->entries().contains(NativeSessionStore::googlePKCEKey));
    QVERIFY(m_secure->entries().contains(NativeSessionStore::sessionKey));
    run(m_secure->write(NativeSessionStore::googlePKCEKey, "verifier"));
    m_sessions->clear();
    // Gone from memory at once, before the removal has reached the credential store.
    QVERIFY(!m_sessions->read());
    run(m_sessions->flush());
    QVERIFY(m_secure->entries().isEmpty());
}

void TestClientCore::writesReachTheStoreInOrder()
{
    SlowSecureStore slow;
    // Without a queue the second write would finish at once and the first after 80 ms, which would
    // leave the older session in the store.
    slow.delays = {80, 0, 0}; // the first write is the slowest
    NativeSessionStore store(&slow);
    const auto first = sessionFor(kUserA, std::nullopt);
    auto second = sessionFor(kUserB, std::nullopt);
    second.accessToken = QStringLiteral("second");
    store.save(first);
    store.save(second);
    // Reading gives the newest session while both writes are still pending.
    QCOMPARE(store.read(), std::optional<NativeAuthSession>(second));
    run(store.flush());
    // Looks at the entries underneath, since the session store itself would answer from memory and
    // hide a wrong order.
    QCOMPARE(NativeSessionStore::decode(slow.inner.entries().value(NativeSessionStore::sessionKey)),
             std::optional<NativeAuthSession>(second));
}

void TestClientCore::saveDuringLoadWins()
{
    SlowSecureStore slow;
    // Goes to the inner store directly, so it neither waits nor uses up the delay that is set for
    // the load in the next line.
    run(slow.inner.write(NativeSessionStore::sessionKey, NativeSessionStore::encode(sessionFor(kUserA, std::nullopt))));
    slow.delays = {50};
    NativeSessionStore store(&slow);
    auto newer = sessionFor(kUserB, std::nullopt);
    // Begins to read now and is held for 50 ms, so the save in the next line falls in the middle
    // of it.
    auto loading = store.load();
    store.save(newer);
    run(std::move(loading));
    // The load finishes last with user A's record, but it must not replace the newer session of
    // user B.
    QCOMPARE(store.read(), std::optional<NativeAuthSession>(newer));
    // Waits for the write of the newer session, because the slow store it goes to is destroyed at
    // the end of this test.
    run(store.flush());
}

void TestClientCore::expiryRule()
{
    NativeAuthSession s = sessionFor(kUserA, std::nullopt);
    s.expiresIn = 3600;
    // Without an expiry instant the rule makes one from now plus the lifetime, here 3600 seconds
    // ahead.
    s.applyExpiryRule(m_clock->now());
    QCOMPARE(s.expiresAt, std::optional<QDateTime>(m_clock->now().addSecs(3600)));
    // This one has a lifetime of 3600 seconds too, but its instant, ten seconds ahead, is already
    // there and wins.
    NativeAuthSession kept = sessionFor(kUserA, m_clock->now().addSecs(10));
    kept.applyExpiryRule(m_clock->now());
    QCOMPARE(kept.expiresAt, std::optional<QDateTime>(m_clock->now().addSecs(10)));
    NativeAuthSession none = sessionFor(kUserA, std::nullopt);
    // With neither a lifetime nor an instant there is nothing to compute, and the expiry stays
    // unknown.
    none.expiresIn.reset();
    none.applyExpiryRule(m_clock->now());
    QVERIFY(!none.expiresAt);
}

// ---- Sign-in session calls ----

void TestClientCore::sessionNeedsRefresh_data()
{
    QTest::addColumn<int>("secondsLeft"); // -1: no expiry, -2: no session
    QTest::addColumn<bool>("expected");
    QTest::newRow("299 s") << 299 << true;
    // The limit itself counts as due: 300 seconds left means refresh, 301 does not.
    QTest::newRow("300 s") << 300 << true;
    QTest::newRow("301 s") << 301 << false;
    QTest::newRow("expired") << 0 << true;
    // An unknown expiry is treated as due, since the token might have run out already.
    QTest::newRow("no expiry") << -1 << true;
    // Without a session there is nothing to refresh, so the answer is no, although no expiry is
    // known either.
    QTest::newRow("no session") << -2 << false;
}

void TestClientCore::sessionNeedsRefresh()
{
    QFETCH(int, secondsLeft);
    QFETCH(bool, expected);
    // For -2 nothing is saved, and init() has left the store empty. The value -1 saves a session
    // without an expiry.
    if (secondsLeft != -2)
        m_sessions->save(sessionFor(kUserA, secondsLeft >= 0 ? std::optional(m_clock->now().addSecs(secondsLeft)) : std::nullopt));
    QCOMPARE(m_client->sessionNeedsRefresh(), expected);
}

void TestClientCore::refreshRequestAndExpiry_data()
{
    QTest::addColumn<QByteArray>("expiry");       // the expiry keys of the reply
    QTest::addColumn<QString>("storedProvider");  // empty: none
    QTest::addColumn<qint64>("expectedSeconds");  // from the clock's now; -1: none; -2: fixed instant
    QTest::addColumn<QString>("expectedProvider");
    // The fixed instant is the start of 2026 in UTC. The last check of the test needs it to lie
    // more than 300 seconds after the clock's time.
    QTest::newRow("expires_at wins over expires_in") << QByteArray(R"("expires_in":3600,"expires_at":1767225600,)") << "google" << qint64(-2) << "google";
    // With no provider stored the result is "email", not the "github" that the reply's
    // app_metadata names. In the other rows the stored provider is kept.
    QTest::newRow("expires_in alone") << QByteArray(R"("expires_in":3600,)") << "" << qint64(3600) << "email";
    QTest::newRow("neither") << QByteArray() << "apple" << qint64(-1) << "apple";
}

void TestClientCore::refreshRequestAndExpiry()
{
    QFETCH(QByteArray, expiry);
    QFETCH(QString, storedProvider);
    QFETCH(qint64, expectedSeconds);
    QFETCH(QString, expectedProvider);
    m_sessions->save(sessionFor(kUserA, m_clock->now().addSecs(10),
                                storedProvider.isEmpty() ? std::nullopt : std::optional(storedProvider)));
    m_server->setHandler([=](const TestHttpsServer::Request &) {
        // The expiry keys are spliced into the object and bring their own trailing comma; the row
        // without them leaves the JSON intact.
        return TestHttpsServer::Response::json(
            200, R"({"access_token":"access-new","refresh_token":"refresh-new",)" + expiry
                     + R"("user":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","email":"new@example.com","app_metadata":{"provider":"github"},"user_metadata":{"full_name":"Ada L","avatar_url":"https://a.example/p.png"}}})");
    });
    const auto out = run(m_client->refreshSession());
    QVERIFY(out.ok());
    const auto &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/auth/v1/token?grant_type=refresh_token"));
    QCOMPARE(request.body, QByteArray(R"({"refresh_token":"refresh-old"})"));
    // The call proves itself by the refresh token in its body and the project's key. The old
    // access token is not sent along.
    QVERIFY(!request.hasHeader("Authorization"));
    QCOMPARE(request.header("apikey"), QByteArray("anon-key"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));

    const auto stored = m_sessions->read();
    QVERIFY(stored);
    // The caller is handed the same session that was stored, so the two cannot drift apart.
    QCOMPARE(*stored, *out.value);
    QCOMPARE(stored->accessToken, QStringLiteral("access-new"));
    QCOMPARE(stored->user.displayName, std::optional<QString>("Ada L"));
    QCOMPARE(stored->user.avatarURL, std::optional<QString>("https://a.example/p.png"));
    QCOMPARE(stored->provider, std::optional<QString>(expectedProvider));
    if (expectedSeconds == -1)
        QVERIFY(!stored->expiresAt);
    else if (expectedSeconds == -2)
        QCOMPARE(*stored->expiresAt, QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC));
    else
        QCOMPARE(*stored->expiresAt, m_clock->now().addSecs(expectedSeconds));
    // Ties back to the rule for refreshing: 3600 seconds are well above the limit of 300, whereas
    // a session without an expiry is due again at once.
    QCOMPARE(m_client->sessionNeedsRefresh(), expectedSeconds == -1);
}

void TestClientCore::refreshRefusedKeepsSession()
{
    const auto old = sessionFor(kUserA, m_clock->now().addSecs(10));
    m_sessions->save(old);
    m_server->setHandler([](const TestHttpsServer::Request &) {
        return TestHttpsServer::Response::json(400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Refresh Token Not Found"})");
    });
    const auto out = run(m_client->refreshSession());
    const auto *e = out.errorAs<NativeSupabaseError>();
    QVERIFY(e);
    QCOMPARE(e->statusCode(), 400);
    QVERIFY(NativeSupabaseClient::isAuthenticationFailure(out.error));
    // The error is recognised as an authentication failure, but refreshSession() does not drop the
    // session itself; what to do about it is up to the caller.
    QCOMPARE(m_sessions->read(), std::optional<NativeAuthSession>(old));
}

void TestClientCore::refreshWithoutTokens()
{
    m_sessions->save(sessionFor(kUserA, std::nullopt));
    m_server->setHandler([](const TestHttpsServer::Request &) {
        // A success by its status, but without a refresh token. Storing it would leave a session
        // that could not be renewed, so the reply is refused and the old session stays.
        return TestHttpsServer::Response::json(200, R"({"access_token":"a","user":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e"}})");
    });
    const auto out = run(m_client->refreshSession());
    QVERIFY(out.errorAs<NativeSupabaseError>());
    QCOMPARE(out.errorAs<NativeSupabaseError>()->kind(), Kind::invalidResponse);
    QCOMPARE(m_sessions->read()->accessToken, QStringLiteral("access-old"));
}

void TestClientCore::signOutDuringRefreshStays()
{
    m_sessions->save(sessionFor(kUserA, std::nullopt));
    m_server->setHandler([this](const TestHttpsServer::Request &) {
        // Runs when the request has arrived and before the answer goes out, which is exactly while
        // refreshSession() is waiting.
        m_sessions->clear(); // the user signs out while the refresh is on its way
        return TestHttpsServer::Response::json(200, R"({"access_token":"a","refresh_token":"r","user":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e"}})");
    });
    const auto out = run(m_client->refreshSession());
    QVERIFY(out.errorAs<NativeSupabaseError>());
    QCOMPARE(out.errorAs<NativeSupabaseError>()->kind(), Kind::notAuthenticated);
    // The tokens that arrive after the sign-out are thrown away. Saving them would sign the user
    // in again unasked.
    QVERIFY(!m_sessions->read());
}

void TestClientCore::refreshWithoutSession()
{
    const auto out = run(m_client->refreshSession());
    QVERIFY(out.errorAs<NativeSupabaseError>());
    QCOMPARE(out.errorAs<NativeSupabaseError>()->kind(), Kind::notAuthenticated);
    // Without a refresh token to send, the call fails before it reaches the network.
    QVERIFY(m_server->requests().isEmpty());
}

void TestClientCore::displayName_data()
{
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<QString>("expected"); // "<none>" for none
    // The first name that is not blank wins, in the order display_name, full_name, name. Only
    // display_name is trimmed; the next row shows full_name coming back with its blanks.
    QTest::newRow("display_name trimmed") << QByteArray(R"({"display_name":"  Ada  ","full_name":"Full"})") << "Ada";
    QTest::newRow("blank display_name: full_name untrimmed") << QByteArray(R"({"display_name":"   ","full_name":" Full Name "})") << " Full Name ";
    QTest::newRow("name last") << QByteArray(R"({"full_name":"","name":"nick"})") << "nick";
    // Names made of nothing but blanks or a line break count as missing, so the result is no name
    // and not an empty one.
    QTest::newRow("all blank") << QByteArray(R"({"display_name":"","full_name":" ","name":"\n"})") << "<none>";
}

void TestClientCore::displayName()
{
    QFETCH(QByteArray, metadata);
    QFETCH(QString, expected);
    const auto m = AuthUserMetadata::fromJson(JsonReader(QJsonDocument::fromJson(metadata).object(), JsonDateStyle::Iso8601));
    QCOMPARE(m.displayName().value_or(QStringLiteral("<none>")), expected);
}

void TestClientCore::recoveryLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("error");     // empty: success
    QTest::addColumn<qint64>("lifetime");   // expected expiresIn on success
    const QString base = QStringLiteral("com.quorrel.quorrel://login-callback");
    QTest::newRow("parameters in the fragment")
        << base + "#access_token=link-access&refresh_token=link-refresh&expires_in=7200&type=recovery" << "" << qint64(7200);
    // A lifetime that is not a number does not spoil the link: 3600 seconds are assumed, the same
    // as when it is missing in the next row.
    QTest::newRow("parameters in the query, odd expires_in")
        << base + "?access_token=link-access&refresh_token=link-refresh&expires_in=soon&type=recovery" << "" << qint64(3600);
    // Parameters from both parts are merged, and where a name occurs twice the fragment's value is
    // taken. With the query's type=signup this link would be refused.
    QTest::newRow("fragment wins over query")
        << base + "?type=signup&access_token=q#type=recovery&access_token=link-access&refresh_token=link-refresh" << "" << qint64(3600);
    QTest::newRow("wrong type") << base + "#type=signup&access_token=a&refresh_token=r" << tableSentence(L::errResetLinkInvalid) << qint64(0);
    QTest::newRow("empty refresh token") << base + "#type=recovery&access_token=a&refresh_token=" << tableSentence(L::errResetLinkExpired) << qint64(0);
    // There is no type=recovery here either, so the answer shows that the provider's error is
    // looked at before the type.
    QTest::newRow("provider error reported first")
        << base + "#error=access_denied&error_description=Email+link+is+invalid" << tableSentence(L::googleSignInCancelled) << qint64(0);
    // Has everything a recovery link needs except the right host, and is refused for that alone.
    QTest::newRow("not the callback") << QStringLiteral("com.quorrel.quorrel://other#type=recovery&access_token=a&refresh_token=r")
                                      << tableSentence(L::errOauthCallbackInvalid) << qint64(0);
}

void TestClientCore::recoveryLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, error);
    QFETCH(qint64, lifetime);
    m_server->setHandler([](const TestHttpsServer::Request &) {
        return TestHttpsServer::Response::json(200, userReply(kUserA, R"("user_metadata":{"name":"Ada"})"));
    });
    const auto out = run(m_client->completePasswordRecovery(QUrl(link)));
    if (!error.isEmpty()) {
        QVERIFY(out.errorAs<NativeSupabaseError>());
        QCOMPARE(out.errorAs<NativeSupabaseError>()->errorDescription(), error);
        // A link that is refused costs no request and leaves no session behind.
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(!m_sessions->read());
        return;
    }
    QVERIFY(out.ok());
    QCOMPARE(m_server->requests().first().target, QByteArray("/auth/v1/user"));
    // The link names no user, so its access token is used to ask the server whom it belongs to.
    QCOMPARE(m_server->requests().first().header("Authorization"), QByteArray("Bearer link-access"));
    // Nobody was signed in, so the session is stored without asking. The next test has the other
    // case.
    QVERIFY(out.value->stored);
    const auto stored = m_sessions->read();
    QVERIFY(stored);
    QCOMPARE(stored->accessToken, QStringLiteral("link-access"));
    QCOMPARE(stored->refreshToken, QStringLiteral("link-refresh"));
    QCOMPARE(stored->expiresIn, std::optional<qint64>(lifetime));
    // Counted from the clock's now, since the link gives a lifetime and not an instant.
    QCOMPARE(stored->expiresAt, std::optional<QDateTime>(m_clock->now().addSecs(lifetime)));
    QCOMPARE(stored->provider, std::optional<QString>("email"));
    QCOMPARE(stored->user.id, kUserA);
    QCOMPARE(stored->user.displayName, std::optional<QString>("Ada"));
}

void TestClientCore::recoveryOfAnotherUserWaitsForConsent()
{
    const auto current = sessionFor(kUserB, m_clock->now().addSecs(1000));
    m_sessions->save(current);
    m_server->setHandler([](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(200, userReply(kUserA)); });
    const QUrl link("com.quorrel.quorrel://login-callback#type=recovery&access_token=la&refresh_token=lr");
    const auto out = run(m_client->completePasswordRecovery(link));
    QVERIFY(out.ok());
    // Another user is signed in, so the new session is only handed back and the stored one stays
    // as it was.
    QVERIFY(!out.value->stored);
    QVERIFY(out.value->switchesUser());
    QCOMPARE(out.value->signedIn->id, kUserB);
    QCOMPARE(out.value->session.user.id, kUserA);
    QCOMPARE(out.value->session.user.email, std::optional<QString>("a@example.com"));
    QCOMPARE(m_sessions->read(), std::optional<NativeAuthSession>(current));

    // The user agreed.
    m_client->commitPasswordRecovery(*out.value);
    // The second step takes the session from the outcome of the first, so the link is not needed
    // again.
    QCOMPARE(m_sessions->read()->user.id, kUserA);
}

void TestClientCore::identities()
{
    // Without a session this is an error, unlike createSessionHandoffURL(), which answers with an
    // empty value.
    QVERIFY(run(m_client->loadAuthIdentities()).errorAs<NativeSupabaseError>());
    m_sessions->save(sessionFor(kUserA, std::nullopt));
    QByteArray reply = userReply(kUserA);
    // Takes the reply by reference, so that the assignment further down changes what the same
    // handler sends next.
    m_server->setHandler([&reply](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(200, reply); });
    auto none = run(m_client->loadAuthIdentities());
    QVERIFY(none.ok());
    // The reply has no identities key at all, which is read as an empty list and not as a decoding
    // error.
    QVERIFY(none.value->isEmpty());
    QCOMPARE(m_server->requests().last().header("Authorization"), QByteArray("Bearer access-old"));
    reply = userReply(kUserA, R"("identities":[{"identity_id":"i2","provider":"google"},{"identity_id":"i1","provider":"email"}])");
    auto two = run(m_client->loadAuthIdentities());
    QVERIFY(two.ok());
    // The order is the server's: i2 stays before i1.
    QCOMPARE(*two.value, (QList<NativeAuthIdentity>{{"i2", "google"}, {"i1", "email"}}));
}

void TestClientCore::sessionHandoff()
{
    // The hand-off is a convenience and not a must: without a session it succeeds with an empty
    // value and asks the server nothing.
    auto nothing = run(m_client->createSessionHandoffURL());
    QVERIFY(nothing.ok() && !nothing.value->has_value());
    QVERIFY(m_server->requests().isEmpty());

    m_sessions->save(sessionFor(kUserA, std::nullopt));
    int status = 500;
    QByteArray body = "oops";
    // Status and body are captured by reference and changed between the calls below.
    m_server->setHandler([&](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(status, body); });
    auto failed = run(m_client->createSessionHandoffURL());
    // A server error is swallowed in the same way: the caller gets no address instead of an
    // exception.
    QVERIFY(failed.ok() && !failed.value->has_value());
    status = 200;
    body = R"({"confirm_url":"https://web.example/handoff?t=1"})";
    auto link = run(m_client->createSessionHandoffURL());
    QVERIFY(link.ok());
    QCOMPARE(link.value->value_or(QUrl()), QUrl("https://web.example/handoff?t=1"));
    const auto &request = m_server->requests().last();
    QCOMPARE(request.target, QByteArray("/functions/v1/create-session-handoff"));
    QCOMPARE(request.body, QByteArray("{}"));
    // A success without confirm_url also gives no address.
    body = R"({})";
    auto empty = run(m_client->createSessionHandoffURL());
    QVERIFY(empty.ok() && !empty.value->has_value());
}

void TestClientCore::deleteAccount_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("deleted") << QByteArray(R"({"deleted":true})") << "ok";
    // The server's status is 200 in every row, so the reply's own word has to be checked: false
    // must not pass for a deleted account.
    QTest::newRow("not deleted") << QByteArray(R"({"deleted":false})") << "invalid";
    // A missing key is not read as false; it is a decoding error, because the reply does not have
    // the agreed shape.
    QTest::newRow("key missing") << QByteArray(R"({})") << "decode";
}

void TestClientCore::deleteAccount()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, outcome);
    m_sessions->save(sessionFor(kUserA, std::nullopt));
    m_server->setHandler([=](const TestHttpsServer::Request &) { return TestHttpsServer::Response::json(200, reply); });
    const auto out = run(m_client->deleteAccount());
    // Starts empty for errors the rows do not know, so an unexpected kind of failure cannot match
    // any expected outcome.
    QString seen = out.ok() ? "ok" : out.errorAs<JsonDecodeError>() ? "decode" : "";
    if (const auto *e = out.errorAs<NativeSupabaseError>(); e && e->kind() == Kind::invalidResponse)
        seen = "invalid";
    QCOMPARE(seen, outcome);
    QCOMPARE(m_server->requests().first().target, QByteArray("/functions/v1/delete-account"));
    QVERIFY(m_sessions->read()); // sign-out is the caller's
}

void TestClientCore::storeProfileAuthUser()
{
    const auto stored = sessionFor(kUserA, m_clock->now().addSecs(50));
    m_sessions->save(stored);
    // A profile that belongs to another user than the stored session is ignored; otherwise the
    // tokens of A would be kept under the name of B.
    NativeAuthUser other{kUserB, QStringLiteral("b@example.com"), QStringLiteral("B"), std::nullopt};
    m_client->storeProfileAuthUser(other);
    QCOMPARE(m_sessions->read(), std::optional<NativeAuthSession>(stored));

    // Has no e-mail, although the stored user has one.
    NativeAuthUser same{kUserA, std::nullopt, QStringLiteral("Ada"), QStringLiteral("https://a.example/a.png")};
    m_client->storeProfileAuthUser(same);
    auto expected = stored;
    // The user is replaced as a whole and not merged field by field, so the stored e-mail is gone
    // afterwards. Tokens, expiry and provider stay.
    expected.user = same;
    QCOMPARE(m_sessions->read(), std::optional<NativeAuthSession>(expected));
}

// ---- Callback parsing ----

void TestClientCore::expectedCallback_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("expected");
    QTest::newRow("exact") << "com.quorrel.quorrel://login-callback" << true;
    QTest::newRow("with query and fragment") << "com.quorrel.quorrel://login-callback?a=1#b=2" << true;
    // Scheme and host are compared without regard to case.
    QTest::newRow("scheme and host in other case") << "COM.Quorrel.Quorrel://Login-Callback" << true;
    // Even a single slash is a path, and the callback must not have one.
    QTest::newRow("trailing slash") << "com.quorrel.quorrel://login-callback/" << false;
    QTest::newRow("other path") << "com.quorrel.quorrel://login-callback/x" << false;
    // Without the two slashes the text is a path and the address has no host, although it looks
    // almost the same.
    QTest::newRow("no host") << "com.quorrel.quorrel:login-callback" << false;
    QTest::newRow("other scheme") << "https://login-callback" << false;
}

void TestClientCore::expectedCallback()
{
    QFETCH(QString, url);
    QFETCH(bool, expected);
    QCOMPARE(NativeSupabaseClient::isExpectedOAuthCallback(QUrl(url)), expected);
}

void TestClientCore::callbackParameters_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("expected"); // name=value, sorted by name
    const QString base = QStringLiteral("com.quorrel.quorrel://login-callback");
    QTest::newRow("fragment wins") << base + "?type=signup&a=1#type=recovery" << QStringList{"a=1", "type=recovery"};
    QTest::newRow("last occurrence wins") << base + "?a=1&a=2" << QStringList{"a=2"};
    // A name without an equals sign is dropped, while one with nothing after the sign is kept with
    // an empty value.
    QTest::newRow("no '=' skipped, empty value kept") << base + "?flag&empty=" << QStringList{"empty="};
    // Percent escapes are decoded, but a plus sign stays a plus sign and does not become a blank
    // as it would in a form.
    QTest::newRow("escapes decoded, plus kept") << base + "?d=a%20b+c" << QStringList{"d=a b+c"};
    // The separators are escaped as well, so the fragment has to be decoded before it is split.
    // Splitting first would find no pair at all.
    QTest::newRow("escaped fragment") << base + "#access_token%3Dx%26type%3Drecovery" << QStringList{"access_token=x", "type=recovery"};
    // %25zz decodes to %zz, which is no valid escape. The fragment then counts for nothing, but
    // the query's parameters remain.
    QTest::newRow("fragment with a stray percent adds nothing") << base + "?a=1#b=%25zz" << QStringList{"a=1"};
    QTest::newRow("nothing") << base << QStringList{};
}

void TestClientCore::callbackParameters()
{
    QFETCH(QString, url);
    QFETCH(QStringList, expected);
    const auto map = NativeSupabaseClient::oauthParameters(QUrl(url));
    QStringList seen;
    // The map is walked in the order of its names, which is why the rows list the pairs sorted.
    for (auto it = map.begin(); it != map.end(); ++it)
        seen << it.key() + u'=' + it.value();
    QCOMPARE(seen, expected);
}

void TestClientCore::callbackError_data()
{
    QTest::addColumn<QStringList>("parameters"); // name=value
    QTest::addColumn<QString>("language");       // empty: the language the test runs in
    QTest::addColumn<QString>("expected");       // "<none>" for none
    const QString none = QStringLiteral("<none>");
    QTest::newRow("no parameters") << QStringList{} << QString() << none;
    QTest::newRow("no error keys") << QStringList{"type=recovery"} << QString() << none;
    // The description speaks of a redirect, which has a sentence of its own further down, but a
    // refusal by the user goes first.
    QTest::newRow("access_denied whatever the description")
        << QStringList{"error=access_denied", "error_description=redirect failed"} << QString() << tableSentence(L::googleSignInCancelled);
    QTest::newRow("unknown error_code alone") << QStringList{"error_code=boom"} << QString() << tableSentence(L::googleSignInFailed);
    // An empty error still counts as present, so error_code is not looked at, and its
    // access_denied would have meant a cancelled sign-in. The sentence comes from the description
    // instead, in which the underscore and the capitals do no harm.
    QTest::newRow("empty error hides error_code")
        << QStringList{"error=", "error_code=access_denied", "error_description=Server_Error happened"} << QString()
        << tableSentence(L::googleServiceUnavailable);
    // Blanks are not a message, so there is no error at all.
    QTest::newRow("blank description only") << QStringList{"error_description=   "} << QString() << none;
    QTest::newRow("linked to this user before another")
        << QStringList{"error_description=Identity is already linked to this user"} << QString()
        << tableSentence(L::googleAlreadyLinkedHere);
    QTest::newRow("linked elsewhere") << QStringList{"error_code=identity_already_exists"} << QString()
                                      << tableSentence(L::googleLinkedElsewhere);
    // Needs both words. The next row says provider without enabled and goes on to the rule for
    // redirects.
    QTest::newRow("provider and enabled") << QStringList{"error=invalid_request", "error_description=Provider is not enabled"}
                                          << QString() << tableSentence(L::googleProviderDisabled);
    QTest::newRow("provider alone goes on") << QStringList{"error=invalid_request", "error_description=provider redirect"}
                                            << QString() << tableSentence(L::googleRedirectMissing);
    QTest::newRow("expired verification") << QStringList{"error=invalid_grant"} << QString() << tableSentence(L::googleVerificationExpired);
    // The sentence is the user's language, not always the same one.
    QTest::newRow("cancelled, in Simplified Chinese") << QStringList{"error=access_denied"} << QStringLiteral("zh-CN")
                                                      << QStringLiteral("Google 登录已取消");
    QTest::newRow("cancelled, in German") << QStringList{"error=access_denied"} << QStringLiteral("de")
                                          << QStringLiteral("Die Anmeldung mit Google wurde abgebrochen");
    QTest::newRow("failed, in English") << QStringList{"error_code=boom"} << QStringLiteral("en")
                                        << QStringLiteral("Google sign-in failed. Please try again");
}

void TestClientCore::callbackError()
{
    QFETCH(QStringList, parameters);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    QMap<QString, QString> map;
    // Splits at the first equals sign only, so a value may contain more of them: a=b=c becomes the
    // name a with the value b=c.
    for (const auto &p : parameters)
        map.insert(p.section(u'=', 0, 0), p.section(u'=', 1));
    // The user settings are shared by the whole process, so the value found here has to be put
    // back.
    const QVariant before = UserSettings::shared().value(NativeLocalization::languageSettingKey);
    // Also runs when the comparison fails and returns early. A setting that did not exist is
    // removed again and not stored as an empty value, so the rows that use the test's own language
    // still find it.
    const auto restore = qScopeGuard([&] {
        if (before.isValid())
            UserSettings::shared().setValue(NativeLocalization::languageSettingKey, before);
        else
            UserSettings::shared().remove(NativeLocalization::languageSettingKey);
    });
    // An empty column leaves the setting alone, and the sentence is then expected in the language
    // in which the rows were built.
    if (!language.isEmpty())
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, language);
    QCOMPARE(NativeSupabaseClient::googleOAuthCallbackError(map).value_or(QStringLiteral("<none>")), expected);
}

QTEST_MAIN(TestClientCore)
#include "tst_client_core.moc"
