// The request shape and the listing decoder of the connections client, headless.
#include "Backend/AIConnectionClient.h"

#include <QtTest>

// Qt Test pairs each slot with the _data slot of the same name: the _data slot fills the table,
// then the slot runs once per row and fetches the columns by name. Neither pair sends anything:
// buildRequest only returns a request to look at, and decodeListing works on bytes given in the
// row.
class TestAIConnections : public QObject {
    Q_OBJECT

private slots:
    void requestShape_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("key"); // empty: no public key configured
        QTest::addColumn<QString>("url");
        QTest::newRow("bare host") << "https://api.example.com" << "anon"
                                   << "https://api.example.com/functions/v1/library-mcp/manage";
        QTest::newRow("host with a path keeps it") << "https://example.com/backend" << "anon"
                                                   << "https://example.com/backend/functions/v1/library-mcp/manage";
        // The slash at the end of the base must not be doubled in the result. This row also
        // carries the empty key, so it is the one that covers a request without an apikey header.
        QTest::newRow("trailing slash") << "https://example.com/backend/" << ""
                                        << "https://example.com/backend/functions/v1/library-mcp/manage";
    }
    void requestShape()
    {
        QFETCH(QString, backend);
        QFETCH(QString, key);
        QFETCH(QString, url);
        // An empty column becomes nullopt, not an empty string, because a missing key must leave
        // the header out rather than send it blank.
        const auto anonKey = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
        const QNetworkRequest request = AIConnectionClient::buildRequest(QUrl(backend), anonKey, QStringLiteral("tok"));
        QCOMPARE(request.url().toString(), url);
        // The whole list is compared, so the order counts and an extra header fails the row. With
        // a key the order is Authorization, apikey, Content-Type.
        QList<QByteArray> expected{"Authorization"};
        if (anonKey)
            expected.append("apikey");
        expected.append("Content-Type");
        QCOMPARE(request.rawHeaderList(), expected);
        QCOMPARE(request.rawHeader("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(request.rawHeader("Content-Type"), QByteArray("application/json"));
        if (anonKey)
            QCOMPARE(request.rawHeader("apikey"), key.toUtf8());
        // In milliseconds: 30 seconds.
        QCOMPARE(request.transferTimeout(), 30'000);
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("grants");
        // Left without its closing brace so that a row can add more keys to the object; the rows
        // that use it close it themselves.
        const QByteArray grant = R"({"id":"g1","name":"Agent","folder_ids":["f1"],"all_library":false)";
        QTest::newRow("empty lists") << QByteArray(R"({"folders":[],"connections":[]})") << true << 0;
        // A missing list is an error, while the empty list in the row above decodes to no grants.
        QTest::newRow("no folders key") << QByteArray(R"({"connections":[]})") << false << 0;
        QTest::newRow("times null") << QByteArray(R"({"folders":[],"connections":[)" + grant
                                                  + R"(,"last_used_at":null,"revoked_at":null}]})") << true << 1;
        QTest::newRow("times absent, extra keys") << QByteArray(R"({"x":1,"folders":[{"id":"f1","name":"A","y":2}],"connections":[)"
                                                                + grant + R"(,"z":3}]})") << true << 1;
        QTest::newRow("empty folder ids") << QByteArray(R"({"folders":[],"connections":[{"id":"g","name":"n","folder_ids":[],"all_library":true}]})")
                                          << true << 1;
        QTest::newRow("no all_library") << QByteArray(R"({"folders":[],"connections":[{"id":"g","name":"n","folder_ids":[]}]})")
                                        << false << 0;
        QTest::newRow("id of another type") << QByteArray(R"({"folders":[],"connections":[{"id":1,"name":"n","folder_ids":[],"all_library":true}]})")
                                            << false << 0;
        QTest::newRow("empty body") << QByteArray() << false << 0;
        QTest::newRow("array body") << QByteArray("[]") << false << 0;
    }
    void decoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QFETCH(int, grants);
        // Only std::runtime_error counts as a refusal. Any other exception leaves the slot and is
        // not mistaken for a row that should not decode.
        try {
            const AIConnectionListing listing = AIConnectionClient::decodeListing(body);
            QVERIFY(decodes);
            QCOMPARE(listing.connections.size(), grants);
            // In the rows that decode, both times are null or absent, and the two must come out
            // alike as empty optionals. A row with a real time would need a column of its own.
            for (const AIConnectionGrant &grant : listing.connections) {
                QVERIFY(!grant.last_used_at);
                QVERIFY(!grant.revoked_at);
            }
        } catch (const std::runtime_error &) {
            QVERIFY(!decodes);
        }
    }
};

QTEST_MAIN(TestAIConnections)
#include "tst_ai_connections.moc"
