#include "ViewUtilities.h"
#include "GeneratedColors.h"
#include "Theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

WindowDragController::WindowDragController(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WindowDragController::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        // The desktop's own window move, so the window follows the pointer until release.
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

namespace Kit {

void setPointingHandCursor(QWidget *widget)
{
    if (widget)
        widget->setCursor(Qt::PointingHandCursor);
}

} // namespace Kit

HeightReporter::HeightReporter(QWidget *watched, std::function<void(int)> onHeight)
    : QObject(watched), m_watched(watched), m_onHeight(std::move(onHeight))
{
    if (watched) {
        watched->installEventFilter(this);
        m_last = watched->height();
        if (m_onHeight)
            m_onHeight(m_last);
    }
}

bool HeightReporter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched && event->type() == QEvent::Resize && m_watched->height() != m_last) {
        m_last = m_watched->height();
        if (m_onHeight)
            m_onHeight(m_last);
    }
    return false;
}

namespace {

class LanguageFollower : public QObject {
public:
    LanguageFollower(QWidget *widget, std::function<void()> apply) : QObject(widget), m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange) m_apply();
        return false;
    }

private:
    std::function<void()> m_apply;
};

} // namespace

void Kit::followLanguage(QWidget *widget, std::function<void()> apply)
{
    apply();
    new LanguageFollower(widget, std::move(apply));
}

void Kit::followThemeColor(QWidget *widget, QPalette::ColorRole role, const ThemedColor &color)
{
    auto apply = [widget, role, color] {
        QPalette p = widget->palette();
        p.setColor(role, color.current());
        widget->setPalette(p);
    };
    apply();
    QObject::connect(&Theme::shared(), &Theme::changed, widget, apply);
}
