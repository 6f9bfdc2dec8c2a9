#pragma once

#include "CanvasEditor/CanvasEditorVM.h"
#include "Texts/AppIcon.h"

#include <QAbstractButton>
#include <QMap>
#include <QWidget>

// One square button of the canvas toolbar: an icon, active while its tool is chosen.
class CanvasToolButton : public QAbstractButton {
    Q_OBJECT
public:
    CanvasToolButton(AppIcon icon, const QString &help, QWidget *parent = nullptr);
    bool active() const { return m_active; }
    void setActive(bool active);
    // A text label instead of an icon (the zoom figure).
    void setLabel(const QString &label);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    AppIcon m_icon;
    QString m_label;
    bool m_active = false;
    bool m_hovering = false;
};

// The tools, undo and redo, and the zoom controls floating at the bottom of the canvas. Every button
// hands the keyboard back to the surface.
class CanvasToolbar : public QWidget {
    Q_OBJECT
public:
    explicit CanvasToolbar(CanvasEditorVM &vm, QWidget *parent = nullptr);

    CanvasToolButton *toolButton(CanvasEditorVM::Tool tool) const { return m_tools.value(tool); }
    CanvasToolButton *zoomButton() const { return m_zoom; }
    CanvasToolButton *button(const QString &name) const { return findChild<CanvasToolButton *>(name); }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    CanvasToolButton *add(AppIcon icon, L help, const QString &name, std::function<void()> action);
    void addSeparator();

    CanvasEditorVM &m_vm;
    QMap<CanvasEditorVM::Tool, CanvasToolButton *> m_tools;
    CanvasToolButton *m_zoom = nullptr;
    class QHBoxLayout *m_row = nullptr;
};
