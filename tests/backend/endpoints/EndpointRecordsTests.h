/*
 * Declares the Qt test class for wire records and pure helpers. A slot ending in _data fills the
 * table over which its namesake runs, with init and cleanup around each row.
 */
#pragma once

// The test class, kept apart so the meta-object compiler reads only this.

#include "Platform/UserSettings.h"

#include <QObject>
#include <memory>

class TestEndpointRecords : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void digestDecoding_data();
    void digestDecoding();
    void digestWritesOnlyPresentFields();
    void digestEquality();
    void tabName_data();
    void tabName();
    void localizedName();
    void channelIcon_data();
    void channelIcon();
    void digestDomain_data();
    void digestDomain();

    void storagePath_data();
    void storagePath();
    void signedURLResolution_data();
    void signedURLResolution();
    void signingReplySpellings_data();
    void signingReplySpellings();
    void hue_data();
    void hue();
    void monthStart_data();
    void monthStart();
    void tagCleaning();
    void patchBodies_data();
    void patchBodies();
    void canvasRecords();
    void webPageSave();

private:
    // Shared as a raw pointer by init, so it must stay alive until cleanup has withdrawn that
    // pointer.
    std::unique_ptr<MemoryUserSettings> m_settings;
};
