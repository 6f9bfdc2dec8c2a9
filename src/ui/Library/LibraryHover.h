#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <optional>

class QVariantAnimation;

// The hover progress (0 at rest, 1 lifted) of the cards or rows of one view,
// keyed by record id: the card being left settles while the next one lifts.
class LibraryHoverAnimator : public QObject {
    Q_OBJECT
public:
    static constexpr int durationMs = 150;

    explicit LibraryHoverAnimator(QObject *parent = nullptr);

    void setHovered(const std::optional<QUuid> &id);
    const std::optional<QUuid> &hovered() const { return m_hovered; }
    qreal progress(const QUuid &id) const { return m_progress.value(id, 0); }
    // Ids with a progress above 0, drawn after the others so a lifted card sits on top.
    QList<QUuid> raised() const { return m_progress.keys(); }

signals:
    void changed(const QUuid &id);

private:
    void animate(const QUuid &id, qreal to);

    std::optional<QUuid> m_hovered;
    QHash<QUuid, qreal> m_progress;
    QHash<QUuid, QPointer<QVariantAnimation>> m_running;
};
