#include "WindowButtons.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/ViewUtilities.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QPainter>

namespace {

class WindowButton : public KitButton {
public:
    WindowButton(WindowButtons::Action action, const QString &name, WindowButtons *group)
        : KitButton(group), m_action(action), m_group(group)
    {
        setAccessibleName(name);
        setToolTip(name);
        setFocusPolicy(Qt::NoFocus);
        setPointingHand(false);
        setFixedSize(WindowButtons::diameter, WindowButtons::diameter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool glyphs = m_group->groupHovered();
        const bool close = m_action == WindowButtons::Action::close;
        QColor fill = glyphs && close ? DS::danger().current() : DS::lineStrong().current();
        if (isDown())
            fill = fill.darker(120);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(r);
        if (!glyphs)
            return;
        QPen pen(close ? QColor(Qt::white) : DS::ink().current(), 1.3);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QPointF c = r.center();
        const qreal k = 3;
        switch (m_action) {
        case WindowButtons::Action::close:
            p.drawLine(c + QPointF(-k, -k), c + QPointF(k, k));
            p.drawLine(c + QPointF(-k, k), c + QPointF(k, -k));
            break;
        case WindowButtons::Action::minimize:
            p.drawLine(c + QPointF(-k, 0), c + QPointF(k, 0));
            break;
        case WindowButtons::Action::maximize:
            p.drawLine(c + QPointF(-k, 0), c + QPointF(k, 0));
            p.drawLine(c + QPointF(0, -k), c + QPointF(0, k));
            break;
        }
    }

private:
    WindowButtons::Action m_action;
    WindowButtons *m_group;
};

} // namespace

WindowButtons::WindowButtons(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("windowButtons"));
    const struct {
        Action action;
        const char *name;
    } rows[] = {{Action::close, "Close"}, {Action::minimize, "Minimize"}, {Action::maximize, "Zoom"}};
    int x = leading;
    for (int i = 0; i < 3; ++i) {
        auto *b = new WindowButton(rows[i].action, QString::fromLatin1(rows[i].name), this);
        // Named in the interface language, anew at every change of it.
        Kit::followLanguage(b, [b, english = QString::fromLatin1(rows[i].name), close = rows[i].action == Action::close] {
            const NativeAppLanguage language = NativeLocalization::currentLanguage();
            const QString name = close ? WorkspaceCopy::t(L::close, language)
                                       : NativeLocalization::translation(english, language).value_or(english);
            b->setAccessibleName(name);
            b->setToolTip(name);
        });
        b->move(x, (sizeHint().height() - diameter) / 2);
        x += diameter + spacing;
        const Action action = rows[i].action;
        connect(b, &QAbstractButton::clicked, this, [this, action] { emit triggered(action); });
        m_buttons[i] = b;
    }
    setFixedSize(sizeHint());
}

QSize WindowButtons::sizeHint() const
{
    return {leading + 3 * diameter + 2 * spacing + 4, 36};
}

KitButton *WindowButtons::button(Action action) const
{
    return m_buttons[action == Action::close ? 0 : action == Action::minimize ? 1 : 2];
}

void WindowButtons::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    for (KitButton *b : m_buttons)
        b->update();
}

void WindowButtons::leaveEvent(QEvent *)
{
    m_hovering = false;
    for (KitButton *b : m_buttons)
        b->update();
}

void performWindowAction(QWidget *window, WindowButtons::Action action)
{
    if (!window)
        return;
    switch (action) {
    case WindowButtons::Action::close:
        window->close();
        break;
    case WindowButtons::Action::minimize:
        window->showMinimized();
        break;
    case WindowButtons::Action::maximize:
        window->isMaximized() ? window->showNormal() : window->showMaximized();
        break;
    }
}
