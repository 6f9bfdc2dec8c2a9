// The daily issue: its cards, the empty and error states, and the date strip
// that steps to earlier issues.
#pragma once

#include "Digest/DigestModels.h"
#include "DigestCardList.h"

#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;
class WorkspaceVM;
class DigestListSkeleton;
class DigestNavButton;

class DigestDailyView : public QWidget {
    Q_OBJECT
public:
    // The ready phase also covers a failed jump and, when there are other issues to step to, a
    // newest issue without cards.
    enum class Phase { loading, ready, error, empty };
    DigestDailyView(WorkspaceVM &vm, bool stacked, QWidget *parent = nullptr);
    void setStacked(bool stacked);
    Phase phase() const { return m_phase; }
    const QStringList &dates() const { return m_dates; }
    int index() const { return m_index; }
    const std::optional<DigestPayload> &digest() const { return m_digest; }
    bool jumpFailed() const { return m_jumpFailed; }
    void jump(int index);
    DigestCardList *list() const { return m_list; }

private:
    void load();
    // Within this class the name hides QWidget::show(), which then has to be called with its class
    // name or through a QWidget pointer.
    void show(Phase phase);
    void refresh();

    WorkspaceVM &m_vm;
    Phase m_phase = Phase::loading;
    QStringList m_dates;
    // Position in m_dates, where 0 is the newest issue.
    int m_index = 0;
    quint64 m_jumpGeneration = 0;
    // Changed only by the reply to the latest jump, so an error stays up until then.
    bool m_jumpFailed = false;
    std::optional<DigestPayload> m_digest;
    DigestListSkeleton *m_skeleton;
    QLabel *m_title;
    QLabel *m_text;
    DigestCardList *m_list;
    QWidget *m_strip;
    DigestNavButton *m_left;
    DigestNavButton *m_right;
    QLabel *m_date;
};
