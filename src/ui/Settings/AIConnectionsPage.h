#pragma once

#include "Backend/AIConnectionClient.h"
#include "Texts/AppCopy.h"

#include <QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <optional>

class NativeAppState;
class QAbstractButton;
class QVBoxLayout;

// The outside AI clients that hold a grant to the library over MCP: how to
// connect one, and the grants with a button to revoke each. The page's state
// starts afresh each time it is shown.
class AIConnectionsPage : public QWidget {
    Q_OBJECT
public:
    AIConnectionsPage(NativeAppState &store, const QString &webHost, QWidget *parent = nullptr);

    // "https://<web host>/api/library-mcp/mcp": the address outside clients use.
    static QString endpoint(const QString &webHost);
    // All library, or the folders' names (an unknown id as itself) and the scope note.
    static QString scopeLine(const AIConnectionGrant &grant, const QList<AIConnectionFolder> &folders, NativeAppLanguage language);
    // "Last used: <date and time>", the text as it came when it is no ISO 8601 time,
    // or "Not used yet".
    static QString lastUsedLine(const std::optional<QString> &lastUsedAt, NativeAppLanguage language, const QLocale &locale);

    const std::optional<AIConnectionListing> &listing() const { return m_listing; }
    bool isBusy() const { return m_busy; }
    bool hasError() const { return m_error; }
    QString errorText() const;
    QString copiedValue() const { return m_copiedValue; }

    QCoro::Task<void> load();
    QCoro::Task<void> revoke(QString id);

signals:
    // The status rows or the grants were redrawn.
    void stateShown();

private:
    void setState(bool busy, bool error, L errorText = L::aiError);
    void showState();
    QWidget *section(const QString &title, std::optional<int> count, const QString &helper, QWidget *content);
    QWidget *connectCard();
    QWidget *connectedCard(const AIConnectionListing &listing);
    QWidget *copyRow(const QString &value);
    void refreshCopyButtons();
    void reveal(QWidget *widget);

    QPointer<NativeAppState> m_store;
    QString m_webHost;
    NativeAppLanguage m_language;
    std::optional<AIConnectionListing> m_listing;
    bool m_busy = false;
    bool m_error = false;
    L m_errorText = L::aiError; // a failed revocation says so apart from a failed load
    QString m_copiedValue;
    QVBoxLayout *m_layout;
    QWidget *m_status = nullptr; // the loading, error and connected rows, rebuilt on each change
    QList<QPair<QString, QPointer<QAbstractButton>>> m_copyButtons;
    bool m_showQueued = false;
    QPointer<QWidget> m_connectFirst; // the first control below the status rows
    qsizetype m_focusWaits = -1; // the status rows' keyboard stop to give the keyboard back to, or -1
};
