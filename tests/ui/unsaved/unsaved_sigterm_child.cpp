// The application as its own process for the termination-signal test: signed in
// with the session the test hands over, it opens a new document, types into it
// and says so on stdout; the test then sends SIGTERM. Time stands still (a
// manual clock), so the typed line can reach the backend only through the flush
// that the signal starts.

#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "DocEditor/Blocks/DocBlockTextView.h"
#include "DocEditor/DocEditorView.h"
#include "Platform/SecureStore.h"
#include "Platform/SnapshotStore.h"
#include "Platform/UserSettings.h"
#include "Shell/LeavingGuard.h"
#include "Shell/NativeRootView.h"
#include "Shell/QuorrelApp.h"
#include "Shell/ShellStore.h"
#include "Store/NativeAppState.h"
#include "Support/Clock.h"
#include "Support/Json.h"
#include "Support/TlsTrust.h"
#include "TestRun.h"
#include "Workspace/WorkspaceRecord.h"
#include "Window/WorkspaceRoot.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QJsonDocument>
#include <QTest>
#include <QTextEdit>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ManualClock clock(QDateTime::currentDateTimeUtc());
    Clock::setShared(&clock);
    MemoryUserSettings settings;
    MemorySecureStore secure;
    MemorySnapshotStore snapshots;
    UserSettings::setShared(&settings);
    SecureStore::setShared(&secure);
    SnapshotStore::setShared(&snapshots);
    TlsTrust::trustAdditionalCa(qEnvironmentVariable("QUORREL_DEV_CA"));
    NativeConfig::setInformationDictionary(QJsonObject{{"SUPABASE_URL", qEnvironmentVariable("SUPABASE_URL")},
                                                       {"SUPABASE_ANON_KEY", qEnvironmentVariable("SUPABASE_ANON_KEY")}});
    QCoro::waitFor(NativeSessionStore::shared().load());
    const QJsonObject sessionJson = QJsonDocument::fromJson(qgetenv("QUORREL_TEST_SESSION")).object();
    NativeSessionStore::shared().save(NativeAuthSession::fromJson(JsonReader(sessionJson, JsonDateStyle::Iso8601)));

    QuorrelApp quorrel(ShellStore::create());
    quorrel.leavingGuard()->installSignalHandlers();
    quorrel.show();
    WorkspaceRoot *root = nullptr;
    if (!waitUntil([&] {
            root = qobject_cast<WorkspaceRoot *>(quorrel.rootView()->currentPage());
            return root && quorrel.appState()->hasLoadedInitialData();
        }))
        return 2;
    NativeAppState &store = *quorrel.appState()->appState();
    run(store.createFolderAsync(QStringLiteral("Inbox"), 38, std::nullopt, std::nullopt));
    if (store.folders().isEmpty())
        return 3;
    const std::optional<NativeLibraryItem> doc = run(store.createDoc(store.folders().first().id)).value.value_or(std::nullopt);
    if (!doc)
        return 4;
    root->vm().open(WorkspaceRecord::ofLibrary(*doc));
    DocBlockTextView *block = nullptr; // a block, not the title
    if (!waitUntil([&] {
            auto *view = quorrel.window()->findChild<DocEditorView *>();
            if (!view || view->editor().loadState() != DocLoadState::ready)
                return false;
            for (DocBlockTextView *edit : view->findChildren<DocBlockTextView *>())
                if (edit->isVisible())
                    return bool(block = edit);
            return false;
        }))
        return 5;
    block->setFocus();
    QTest::keyClicks(block, QStringLiteral("typed before the signal"));
    std::printf("TYPED %s\n", qPrintable(uuidText(doc->id, UuidCase::Lower)));
    std::fflush(stdout);
    return app.exec();
}
