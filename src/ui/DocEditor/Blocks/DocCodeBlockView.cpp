/*
 * Paints the rounded panel of a code block and places two children on it: the text view, inset by
 * the padding, and a strip of controls in the top right corner that shows only while hovered. The
 * setters drop repeated values, store the new one and end in layoutChildren(), which sets both
 * children's geometry. Picking a language only emits a signal; the shown language changes when
 * setLanguage() is called. Copying uses the code last given to setCode(), not the text view's
 * contents, so the two have to be kept in step from outside.
 */
#include "DocCodeBlockView.h"

#include "DocBlockStyle.h"
#include "DocBlockTextView.h"
#include "DocCodeLanguages.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/ProductDropdown.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kRadius = 8;

QColor whiteAt(qreal alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

void paintPill(QPainter &p, const QRectF &r)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole outline inside
    // the widget: on a 20 by 20 button the path runs from 0.5 to 19.5 and the stroke covers 0 to
    // 20.
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(path, whiteAt(0.08));
    p.setPen(QPen(whiteAt(0.14), 1));
    p.drawPath(path);
}

// The dropdown's trigger face: the language's label on a faint pill.
class LanguageFace : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintPill(p, rect());
        p.setFont(font());
        p.setPen(DocCodePanel::muted());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        // Adds 8 px at each side and 2 px above and below the text, so text 40 wide and 15 high
        // asks for 56 by 19. The painting centres the text in the full rect, so this padding alone
        // keeps it off the pill's edge.
        return {m.horizontalAdvance(text()) + 16, m.height() + 4};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The copy button: the copy icon on the same pill.
class CopyButton : public KitButton {
public:
    explicit CopyButton(QWidget *parent) : KitButton(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintPill(p, rect());
        // Insetting the 20 px button by 4 on each side leaves 12 by 12, which matches the icon
        // size passed here.
        IconRenderer::paint(p, QRectF(rect()).adjusted(4, 4, -4, -4), AppIcon::Copy, 12, DocCodePanel::muted());
    }
};

} // namespace

QString DocCodeBlockView::copiedText()
{
    return WorkspaceCopy::t(L::docCodeCopied, NativeLocalization::currentLanguage());
}

QString DocCodeBlockView::copyCodeText()
{
    return WorkspaceCopy::t(L::docCopyCode, NativeLocalization::currentLanguage());
}

DocCodeBlockView::DocCodeBlockView(DocBlockTextView *text, QWidget *parent) : QWidget(parent), m_text(text)
{
    // Reparenting hands ownership of the text view to this panel through Qt's parent tree and puts
    // its geometry in panel coordinates.
    m_text->setParent(this);
    m_chrome = new QWidget(this);
    auto *row = new QHBoxLayout(m_chrome);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    m_copiedLabel = new QLabel(copiedText(), m_chrome);
    m_copiedLabel->setTextFormat(Qt::PlainText);
    m_copiedLabel->setFont(DS::font(10));
    QPalette muted = m_copiedLabel->palette();
    muted.setColor(QPalette::WindowText, DocCodePanel::muted());
    m_copiedLabel->setPalette(muted);
    m_copiedLabel->hide();
    row->addWidget(m_copiedLabel);

    m_language = new ProductDropdown(240, 8, false, m_chrome);
    m_languageLabel = new LanguageFace(m_language);
    m_languageLabel->setTextFormat(Qt::PlainText);
    m_languageLabel->setFont(DS::font(12));
    m_languageLabel->setPalette(muted);
    m_languageLabel->setContentsMargins(8, 2, 8, 2);
    m_language->setLabel(m_languageLabel);
    m_language->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_language);

    m_copy = new CopyButton(m_chrome);
    m_copy->setToolTip(copyCodeText());
    m_copy->setAccessibleName(copyCodeText());
    connect(m_copy, &QAbstractButton::clicked, this, &DocCodeBlockView::copy);
    row->addWidget(m_copy);
    m_chrome->hide();
    // Has to come last, as it uses the label, the dropdown and the strip. The language word is
    // still empty here, so the face starts as "Plain Text".
    rebuildLanguages();
}

DocCodeBlockView::~DocCodeBlockView() = default;

void DocCodeBlockView::rebuildLanguages()
{
    const QString current = DocCodeLanguages::normalize(m_languageWord);
    m_languageLabel->setText(DocCodeLanguages::label(m_languageWord));
    m_languageLabel->adjustSize();
    DropdownMenuContent *menu = m_language->menu();
    const QList<DropdownRow *> rows = menu->rows();
    // The rows are added once; later calls only move the choice mark, matching on the id kept as
    // each row's object name. A word that names no language matches no row, so none is marked,
    // while the face shows the word itself.
    if (rows.isEmpty()) {
        for (const auto &entry : DocCodeLanguages::all()) {
            const QString id = entry.id;
            DropdownRow *choice = m_language->addChoice(entry.label, entry.id == current, [this, id] {
                emit languageChosen(id);
            });
            choice->setObjectName(id);
        }
    } else {
        for (DropdownRow *r : rows) r->setChoice(r->objectName() == current);
    }
    m_language->updateGeometry();
    m_chrome->adjustSize();
    layoutChildren();
}

void DocCodeBlockView::setLanguage(const QString &language)
{
    // The raw words are compared, so going from "js" to "javascript" still rebuilds, with the same
    // label as the result.
    if (language == m_languageWord && !m_languageLabel->text().isEmpty()) return;
    m_languageWord = language;
    rebuildLanguages();
}

void DocCodeBlockView::setTextHeight(qreal height)
{
    // Clamping before the comparison means that going from 12 to 30 does no work, as both count as
    // 40.
    const qreal h = std::max<qreal>(kMinTextHeight, height);
    if (h == m_textHeight) return;
    m_textHeight = h;
    updateGeometry();
    layoutChildren();
}

int DocCodeBlockView::panelHeight() const
{
    // Rounds up just as layoutChildren() does, so the text view and its padding fill the panel
    // exactly: a text height of 100.2 gives 101 + 32 = 133, and the smallest panel is 40 + 32 =
    // 72.
    return int(std::ceil(m_textHeight)) + 2 * kPadding;
}

bool DocCodeBlockView::chromeVisible() const
{
    // Asks about visibility relative to this panel, so the answer follows setHovering() even while
    // the panel itself is not on screen.
    return m_chrome->isVisibleTo(this);
}

void DocCodeBlockView::setHovering(bool hovering)
{
    if (m_hovering == hovering) return;
    m_hovering = hovering;
    m_chrome->setVisible(hovering);
    // The strip overlaps the top of the text view, which is its sibling, so it must be stacked
    // above it to be seen and clicked.
    if (hovering) m_chrome->raise();
}

void DocCodeBlockView::copy()
{
    QGuiApplication::clipboard()->setText(m_code);
    m_copied = true;
    // Read again on each press, so the note follows the interface language in use now and not the
    // one at construction.
    m_copiedLabel->setText(copiedText());
    m_copiedLabel->show();
    // A hidden label takes no room in the row, so showing it widens the strip; laying out again
    // afterwards keeps the right edge fixed and lets the strip grow to the left.
    m_chrome->adjustSize();
    layoutChildren();
    // Each press schedules its own reset; an earlier one is not cancelled, so
    // the note clears 1.4 s after the earliest press still waiting.
    auto reset = [](QPointer<DocCodeBlockView> self) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(std::chrono::milliseconds(1400));
        // The panel may have been deleted during the wait, in which case the guarded pointer is
        // null.
        if (!self) co_return;
        self->m_copied = false;
        self->m_copiedLabel->hide();
        self->m_chrome->adjustSize();
        self->layoutChildren();
    };
    // The pointer is passed as an argument because a coroutine keeps its parameters in its own
    // frame. A capture would live in `reset`, which is gone as soon as copy() returns.
    reset(QPointer<DocCodeBlockView>(this));
}

void DocCodeBlockView::layoutChildren()
{
    m_text->setGeometry(kPadding, kPadding, std::max(0, width() - 2 * kPadding), int(std::ceil(m_textHeight)));
    const QSize chrome = m_chrome->sizeHint();
    // Keeps 8 px free on the right: a 400 px panel with a 100 px strip puts it at x = 292.
    m_chrome->setGeometry(width() - 8 - chrome.width(), 8, chrome.width(), chrome.height());
}

void DocCodeBlockView::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void DocCodeBlockView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(path, DocCodePanel::background());
}
