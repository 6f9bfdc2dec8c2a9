#pragma once

#include <QWebEnginePage>
#include <chrono>

class QWebEngineProfile;

// A live page of the inner browser. It goes to http and https addresses only:
// every other scheme is refused instead of being handed to the desktop.
class InnerBrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds firstLoadTimeout{60000};

    using QWebEnginePage::QWebEnginePage;
    // A new page of `profile` loading `url`; the first request gives up after
    // firstLoadTimeout.
    static InnerBrowserPage *open(const QUrl &url, QWebEngineProfile *profile);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
};
