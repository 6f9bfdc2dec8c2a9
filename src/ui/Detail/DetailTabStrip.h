#pragma once

#include "Workspace/WorkspaceTypes.h"

#include <QList>
#include <QScrollArea>
#include <QUuid>
#include <functional>

class WorkspaceVM;
class DetailTabChip;
class QHBoxLayout;
class ScrollRowArrows;

// The row of tab chips. It never shrinks a chip: while the chips fit they sit
// at their natural width; once they do not, the row scrolls sideways with faded
// edges and arrow buttons.
class DetailTabStrip : public QScrollArea {
    Q_OBJECT
public:
    DetailTabStrip(WorkspaceVM &vm, std::function<void(const QUuid &)> onClose, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    const QList<DetailTabChip *> &chips() const { return m_chips; }
    DetailTabChip *chip(const QUuid &id) const;
    bool scrolls() const;
    ScrollRowArrows *arrows() const { return m_arrows; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    void revealSelected();

    WorkspaceVM &m_vm;
    std::function<void(const QUuid &)> m_onClose;
    QWidget *m_row;
    QHBoxLayout *m_layout;
    QList<DetailTabChip *> m_chips;
    ScrollRowArrows *m_arrows;
};

// One tab: its title (with a globe for a web page) and a close button that shows
// on the active or hovered chip and keeps its place otherwise.
class DetailTabChip : public QWidget {
    Q_OBJECT
public:
    DetailTabChip(WorkspaceVM &vm, const DetailTab &tab, std::function<void()> onClose, QWidget *parent = nullptr);

    void setTab(const DetailTab &tab);
    void setActive(bool active);
    const DetailTab &tab() const { return m_tab; }
    bool isActive() const { return m_active; }
    bool hovering() const { return m_hovering; }
    class KitButton *mainButton() const;
    class KitButton *closeButton() const;
    // The close button takes clicks (and is drawn) only on the active or hovered chip.
    bool closeShown() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    WorkspaceVM &m_vm;
    DetailTab m_tab;
    bool m_active = false;
    bool m_hovering = false;
    class ChipMainButton *m_main;
    class DetailTabClose *m_close;
};
