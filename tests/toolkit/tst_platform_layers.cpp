#include "Platform/SecureStore.h"
#include "Platform/SnapshotStore.h"
#include "Platform/UserSettings.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

class TestPlatformLayers : public QObject {
    Q_OBJECT
private slots:
    void snapshotKeysStayInsideTheFolder_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("cache key") << "quorrel.libraryCache.v1.0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaaa";
        QTest::newRow("parent escape") << "../../etc/passwd";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("empty") << "";
        QTest::newRow("unicode") << QString::fromUtf8("缓存");
    }
    void snapshotKeysStayInsideTheFolder()
    {
        QFETCH(QString, key);
        QTemporaryDir dir;
        FileSnapshotStore store(dir.path() + "/snapshots");
        const QString path = store.pathFor(key);
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(dir.path() + "/snapshots").absolutePath());
        QVERIFY(store.write(key, "payload"));
        QCOMPARE(store.read(key).value(), QByteArray("payload"));
        store.remove(key);
        QVERIFY(!store.read(key).has_value());
    }

    void snapshotWriteReplacesWholeFile()
    {
        QTemporaryDir dir;
        FileSnapshotStore store(dir.path());
        QVERIFY(store.write("k", QByteArray(1000, 'a')));
        QVERIFY(store.write("k", "short"));
        QCOMPARE(store.read("k").value(), QByteArray("short"));
        // No temporary files are left beside the snapshot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }

    // Snapshots are handed to the JSON parser mapped in place: the bytes must be the
    // file's, followed by zeros the parser may read, whatever room the file's last page
    // leaves; the memory store hands over a padded copy of the same bytes.
    void paddedReadsMatchTheStoredBytes_data()
    {
        QTest::addColumn<qsizetype>("size");
        const qsizetype page = 4096;
        for (const qsizetype size : {qsizetype(0), qsizetype(1), page - 64, page - 63, page - 1, page, page + 1,
                                     3 * page - 10, 440 * page + 123})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }
    void paddedReadsMatchTheStoredBytes()
    {
        QFETCH(qsizetype, size);
        const qsizetype padding = 64;
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 26);
        QTemporaryDir dir;
        FileSnapshotStore files(dir.path());
        MemorySnapshotStore memory;
        QVERIFY(files.write("k", bytes));
        memory.write("k", bytes);
        for (const SnapshotStore *store : {static_cast<const SnapshotStore *>(&files), static_cast<const SnapshotStore *>(&memory)}) {
            const auto read = store->readPadded("k", padding, size);
            QVERIFY(read);
            QCOMPARE(read->bytes().toByteArray(), bytes);
            const char *end = read->bytes().data() + size;
            QCOMPARE(QByteArrayView(end, padding).toByteArray(), QByteArray(padding, '\0'));
            // Larger than allowed, or not there: nothing.
            if (size > 0)
                QVERIFY(!store->readPadded("k", padding, size - 1));
            QVERIFY(!store->readPadded("missing", padding, size));
        }
        // The mapping outlives the store and the file's replacement.
        auto kept = files.readPadded("k", padding, size);
        QVERIFY(files.write("k", "other"));
        QCOMPARE(kept->bytes().toByteArray(), bytes);
    }

    void settingsDefaultsDoNotOverwrite()
    {
        QTemporaryDir dir;
        FileUserSettings settings(dir.path() + "/q.conf");
        settings.setValue("quorrel.theme", "dark");
        settings.registerDefault("quorrel.theme", "system");
        settings.registerDefault("AppleShowScrollBars", "WhenScrolling");
        QCOMPARE(settings.value("quorrel.theme").toString(), QStringLiteral("dark"));
        QCOMPARE(settings.value("AppleShowScrollBars").toString(), QStringLiteral("WhenScrolling"));
        FileUserSettings reopened(dir.path() + "/q.conf");
        QCOMPARE(reopened.value("quorrel.theme").toString(), QStringLiteral("dark"));
    }

    // The interface language is a setting, and untitled items are named in it on the search's
    // worker while the interface thread writes other settings: a read beside a write must
    // neither crash nor give anything but a value that was set.
    void settingsReadOnAWorkerWhileWritten_data()
    {
        QTest::addColumn<bool>("inMemory");
        QTest::newRow("in memory (tests)") << true;
        QTest::newRow("file") << false;
    }
    void settingsReadOnAWorkerWhileWritten()
    {
        QFETCH(bool, inMemory);
        QTemporaryDir dir;
        std::unique_ptr<UserSettings> settings;
        if (inMemory)
            settings = std::make_unique<MemoryUserSettings>();
        else
            settings = std::make_unique<FileUserSettings>(dir.path() + "/q.conf");
        const QString key = QStringLiteral("quorrel.language");
        const QStringList languages{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("zh-Hans")};
        std::atomic<bool> started = false, done = false;
        std::atomic<int> strange = 0;
        std::thread reader([&] {
            started = true;
            while (!done) {
                const QVariant v = settings->value(key);
                if (v.isValid() && !languages.contains(v.toString()))
                    ++strange;
            }
        });
        while (!started)
            std::this_thread::yield();
        const int rounds = inMemory ? 1000000 : 20000;
        for (int i = 0; i < rounds; ++i) {
            // A new text each time, so the one a read is copying may be the one let go.
            settings->setValue(key, QStringView(languages[i % languages.size()]).toString());
            if (i % 3 == 0)
                settings->remove(key);
        }
        done = true;
        reader.join();
        QCOMPARE(strange.load(), 0);
    }

    void secureStoreRoundTrip()
    {
        MemorySecureStore store;
        QVERIFY(!QCoro::waitFor(store.read("quorrel.session.v1")).has_value());
        QVERIFY(QCoro::waitFor(store.write("quorrel.session.v1", "{\"token\":1}")));
        QCOMPARE(QCoro::waitFor(store.read("quorrel.session.v1")).value(), QByteArray("{\"token\":1}"));
        QVERIFY(QCoro::waitFor(store.remove("quorrel.session.v1")));
        QVERIFY(!QCoro::waitFor(store.read("quorrel.session.v1")).has_value());
        QVERIFY(!store.isPersistent());
    }
};

QTEST_GUILESS_MAIN(TestPlatformLayers)
#include "tst_platform_layers.moc"
