// The digest screen: it loads the channels and the subscription, then shows the
// onboarding, the daily issue or a channel's feed in a centred, scrolling page.
#pragma once

#include "Digest/DigestModels.h"
#include "DigestLogic.h"
// The screen's parts, which whoever builds the screen reaches through it.
#include "DigestCardList.h"
#include "DigestDailyView.h"
#include "DigestFeedView.h"
#include "DigestHeaderTabs.h"
#include "DigestOnboarding.h"
#include "DigestWidgets.h"

#include <QList>
#include <QWidget>
#include <optional>

class WorkspaceVM;
class QVBoxLayout;
class QScrollArea;

class DigestView : public QWidget {
    Q_OBJECT
public:
    enum class Phase { loading, ready, error };
    explicit DigestView(WorkspaceVM &vm, QWidget *parent = nullptr);
    ~DigestView() override;

    Phase phase() const { return m_phase; }
    const QList<DigestChannel> &channels() const { return m_channels; }
    const std::optional<DigestSubscription> &subscription() const { return m_subscription; }
    QString errorDetail() const { return m_errorDetail; }
    // The child the phase and the routing show: the skeleton, the error, the
    // onboarding, the daily view or a feed.
    QWidget *content() const { return m_content; }
    // Narrow column: pictures above the text.
    bool stacked() const { return m_stacked; }
    // The page's scroll area, for the column's scroll thumb.
    QScrollArea *scrollArea() const { return m_scroll; }
    // A new tab strip over the same view model, for the toolbar to own.
    DigestHeaderTabs *takeHeaderTabs(QWidget *parent = nullptr) const;

    void load();
    void saveSubscription(QStringList keys, std::optional<QStringList> channels, std::optional<qint64> hour);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void route();
    void setContent(QWidget *widget);
    void centre();
    void applyStacked();

    WorkspaceVM &m_vm;
    Phase m_phase = Phase::loading;
    QString m_errorDetail;
    QList<DigestChannel> m_channels;
    std::optional<DigestSubscription> m_subscription;
    bool m_stacked = false;
    bool m_loadStarted = false;
    std::optional<DigestLogic::Routing> m_routing;
    QScrollArea *m_scroll; // the onboarding outgrows a short column; the lists scroll themselves
    QWidget *m_page;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
};
