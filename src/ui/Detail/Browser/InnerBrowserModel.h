#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebEnginePage;

// The state of one tab's page as its toolbar shows it, kept in step with the
// page's load signals. One model per showing of a tab's pane; the pool owns the
// page, the model only watches it.
class InnerBrowserModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(std::optional<QUrl> currentURL READ currentURL NOTIFY changed)
public:
    using QObject::QObject;

    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    bool isLoading() const { return m_isLoading; }
    double progress() const { return m_progress; }
    const std::optional<QUrl> &currentURL() const { return m_currentURL; }
    QWebEnginePage *page() const;

    // Called with the page title after each finished load that has one.
    std::function<void(const QString &)> onTitleChange;

    // Watches `page` from now on; the same page again changes nothing.
    void attach(QWebEnginePage *page);

signals:
    void changed();

private:
    void syncState();

    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_isLoading = false;
    double m_progress = 0;
    std::optional<QUrl> m_currentURL;
    QPointer<QObject> m_page; // owned by the pool
    QList<QMetaObject::Connection> m_connections;
};
