/*
 * Declares a Qt test class that keeps a client together with a test HTTPS server, a manual clock
 * and in-memory stores. Tests can queue answers with reply() and read the recorded traffic back as
 * text lines with sent(). A slot ending in _data supplies the rows for the slot of the same name.
 */
#pragma once

// The test class, kept apart so the meta-object compiler reads only this.

#include "Backend/NativeSessionStore.h"
#include "Backend/NativeSupabaseClient.h"
#include "EndpointFixture.h"
#include "Platform/SecureStore.h"
#include "Platform/UserSettings.h"
#include "Support/Clock.h"
#include "TestHttpsServer.h"

#include <QCoroTask>
#include <QObject>
#include <memory>

class TestEndpoints : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests, whereas init and cleanup run around each test and each row of
    // its table.
    void initTestCase();
    void init();
    void cleanup();

    void wireForm_data();
    void wireForm();
    void signedOutSendsNothing_data();
    void signedOutSendsNothing();

    // Library loads, search and processing
    void searchFallbackChain_data();
    void searchFallbackChain();
    void jobClampAndDeduplication_data();
    void jobClampAndDeduplication();
    void loadCompletesWithTagsAndPictures();
    void longLibrariesQueryInChunks();

    // Item edits and tags
    void itemEditFields_data();
    void itemEditFields();
    void itemEditOfTrashedItem();
    void tagReplacementKeepsOldTagsOnFailure();
    void renameRefusesBadTitles_data();
    void renameRefusesBadTitles();
    void newDocumentWhoseLinkFails();

    // Folders
    void folderNormalisation_data();
    void folderNormalisation();
    void backendWithoutNesting();
    void reorderFailingMidway();

    // Read-later and to-do
    void deferredEdit_data();
    void deferredEdit();
    void deferredEditValidation();

    // Trash and storage
    void purgeOrder_data();
    void purgeOrder();
    void storageDeleteStatuses_data();
    void storageDeleteStatuses();
    void uploadRequest();
    void signingThroughTheServer_data();
    void signingThroughTheServer();
    void assetRanking_data();
    void assetRanking();
    void signingInFlightIsBounded();

    // Profile
    void ensureProfileSteps_data();
    void ensureProfileSteps();
    void monthStartIsUTC();
    void consentDecisions_data();
    void consentDecisions();
    void marketingSyncStopsAtFirstFailure();
    void profileCallsForAnotherUser();

    // Canvases and documents
    void createCanvasPaths_data();
    void createCanvasPaths();
    void documentLoadAndSave_data();
    void documentLoadAndSave();

    // Digest
    void digestReplies();
    void digestLanguage_data();
    void digestLanguage();

private:
    // The name is taken by value because a coroutine keeps its own copy of such a parameter. A
    // reference could dangle once the task is suspended.
    QCoro::Task<void> call(QString name);
    void reply(const QList<TestHttpsServer::Response> &responses); // answered in order, then "[]"
    // Gives one line per request in the server's order. A request without a Prefer header or body
    // is just "GET /path"; otherwise those parts follow, each after " | ".
    QStringList sent() const { return EndpointWire::describeAll(m_server->requests()); }
    void signIn(std::optional<QString> displayName = {}, std::optional<QString> email = {},
                std::optional<QString> provider = {});

    // Members are destroyed in reverse order, so the client declared further down goes before the
    // session store, the clock and this server.
    std::unique_ptr<TestHttpsServer> m_server;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<MemorySecureStore> m_secure;
    std::unique_ptr<NativeSessionStore> m_sessions;
    std::unique_ptr<NativeSupabaseClient> m_client;
    std::unique_ptr<MemoryUserSettings> m_settings;
};
