#include "DetailRecordViewer.h"
#include "RaisedBox.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/Cards.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/RoundedClipEffect.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "RecordImages.h"
#include "RecordRules.h"
#include "Store/NativeAppState.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceRules.h"
#include "Workspace/WorkspaceVM.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

NativeAppLanguage language()
{
    return NativeLocalization::currentLanguage();
}

QLabel *plainLabel(const QString &text, const QFont &font, const ThemedColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    Kit::followThemeColor(label, QPalette::WindowText, color);
    return label;
}

// The link card: the domain's initial on a muted tile, the site name with an
// arrow and the domain (or the whole address) below it.
class LinkCard : public KitButton {
public:
    LinkCard(const QString &initial, const QString &site, const QString &detail, QWidget *parent)
        : KitButton(parent), m_initial(initial), m_site(site), m_detail(detail)
    {
        setObjectName(QStringLiteral("linkCard"));
        setAccessibleName(site);
        setFixedHeight(60);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DS::surfaceRaised().current());
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        const QRectF tile(10, 10, 40, 40);
        p.setBrush(DS::surfaceMuted().current());
        p.drawRoundedRect(tile, 12, 12);
        p.setPen(DS::secondary().current());
        p.setFont(DS::font(16, GeneratedFontWeights::semibold));
        p.drawText(tile, Qt::AlignCenter, m_initial);

        const qreal left = tile.right() + 10;
        const qreal textWidth = width() - left - 10;
        const QFont siteFont = DS::font(12, GeneratedFontWeights::semibold);
        const QFontMetricsF siteMetrics(siteFont);
        const QFont detailFont = DS::font(11);
        const QFontMetricsF detailMetrics(detailFont);
        const qreal blockHeight = siteMetrics.height() + 2 + detailMetrics.height();
        const qreal top = (height() - blockHeight) / 2;
        const QString site = siteMetrics.elidedText(m_site, Qt::ElideRight, textWidth - 13);
        p.setFont(siteFont);
        p.setPen(DS::ink().current());
        p.drawText(QPointF(left, top + siteMetrics.ascent()), site);
        const qreal arrowX = left + siteMetrics.horizontalAdvance(site) + 4;
        IconRenderer::paint(p, QRectF(arrowX, top + (siteMetrics.height() - 9) / 2, 9, 9), AppIcon::ArrowUpRight, 9,
                            DS::secondary().current());
        p.setFont(detailFont);
        p.setPen(DS::secondary().current());
        p.drawText(QPointF(left, top + siteMetrics.height() + 2 + detailMetrics.ascent()),
                   detailMetrics.elidedText(m_detail, Qt::ElideRight, textWidth));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        paintFocusRing(p, shape);
    }

private:
    QString m_initial;
    QString m_site;
    QString m_detail;
};

QWidget *thumbnail(const QUrl &url, AppIcon fallback, const QString &name, QWidget *parent)
{
    auto *image = new ThumbnailImage(fallback, parent);
    image->setObjectName(name);
    image->setFixedHeight(180);
    image->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    image->setGraphicsEffect(new RoundedClipEffect(12, image));
    image->setUrl(url);
    return image;
}

QWidget *noteBlock(const QString &title, const QString &text, QWidget *parent)
{
    auto *box = new RaisedBox(parent);
    box->setObjectName(QStringLiteral("note"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    column->addWidget(plainLabel(title, DS::font(11, GeneratedFontWeights::semibold), DS::secondary(), box));
    auto *body = plainLabel(text, DS::font(13), DS::ink(), box);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body);
    return box;
}

} // namespace

DetailRecordViewer::DetailRecordViewer(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
    : QScrollArea(parent), m_vm(vm), m_record(record)
{
    setObjectName(QStringLiteral("detailRecordViewer"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Folder names and processing states show as soon as the store has them.
    connect(&vm, &WorkspaceVM::recordsChanged, this, [this] {
        m_metaValues.clear();
        rebuild();
    });
    rebuild();
}

void DetailRecordViewer::setRecord(const WorkspaceRecord &record)
{
    m_record = record;
    rebuild();
}

QStringList DetailRecordViewer::shownItems() const
{
    QStringList names;
    if (!m_column)
        return names;
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget *w = m_layout->itemAt(i)->widget())
            names << w->objectName();
    return names;
}

QStringList DetailRecordViewer::bodyLines() const
{
    QStringList lines;
    if (auto *body = m_column ? m_column->findChild<QWidget *>(QStringLiteral("bodyText")) : nullptr)
        for (auto *line : body->findChildren<QLabel *>())
            lines << line->text();
    return lines;
}

void DetailRecordViewer::rebuild()
{
    const WorkspaceRecord &record = m_record;
    auto *column = new QWidget(this);
    column->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20 + 96);
    layout->setSpacing(16);
    m_column = column;
    m_layout = layout;
    m_linkCard = nullptr;
    m_fullPicture = nullptr;
    using Kind = WorkspaceRecord::Kind;
    const bool library = record.kind == Kind::library;
    const QString itemKind = library ? record.libraryKind() : QString();

    if (record.kind == Kind::later)
        if (const auto url = record.previewImageURL())
            layout->addWidget(thumbnail(*url, AppIcon::BookmarkSimple, QStringLiteral("laterThumbnail"), column));
    if (library && itemKind == u"image")
        if (const auto url = record.fullPreviewImageURL()) {
            auto *picture = new NaturalImageView(*url, column);
            picture->setObjectName(QStringLiteral("fullPicture"));
            picture->setAccessibleName(record.title().value_or(QString()));
            connect(picture, &NaturalImageView::clicked, this, &DetailRecordViewer::imagePressed);
            m_fullPicture = picture;
            layout->addWidget(picture);
        }
    if (library && itemKind == u"link")
        if (const auto url = record.previewImageURL())
            layout->addWidget(thumbnail(*url, AppIcon::Link, QStringLiteral("linkThumbnail"), column));
    if (record.library && record.library->bodyText && !record.library->bodyText->isEmpty()) {
        auto *body = new QWidget(column);
        body->setObjectName(QStringLiteral("bodyText"));
        auto *lines = new QVBoxLayout(body);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(8);
        for (const QString &piece : record.library->bodyText->split(u'\n')) {
            auto *line = plainLabel(piece, DS::font(13), DS::ink(), body);
            line->setWordWrap(true);
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            lines->addWidget(line);
        }
        layout->addWidget(body);
    }
    if (const auto note = RecordRules::noteText(record)) {
        layout->addWidget(noteBlock(WorkspaceCopy::t(L::notes, language()), *note, column));
    } else if (record.kind == Kind::trash && record.trash && record.trash->title) {
        auto *title = plainLabel(*record.trash->title, DS::font(13), DS::secondary(), column);
        title->setObjectName(QStringLiteral("trashTitle"));
        layout->addWidget(title);
    }
    if (record.kind != Kind::trash) {
        const QString address = record.url().value_or(QString());
        if (!address.isEmpty()) {
            const QString domain = record.domain();
            const QString initial = domain.isEmpty() ? QString() : domain.left(1).toUpper();
            auto *card = new LinkCard(initial, WorkspaceRules::sourceLabel(record.source(), domain),
                                      domain.isEmpty() ? address : domain, column);
            connect(card, &QAbstractButton::clicked, this, [this, address] { openLink(address); });
            m_linkCard = card;
            layout->addWidget(card);
        }
        auto *grid = new RaisedBox(column);
        grid->setObjectName(QStringLiteral("metaGrid"));
        auto *row = new QHBoxLayout(grid);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(24);
        m_metaValues = {RecordRules::typeLabel(record, language()),
                        RecordRules::folderLabel(record, m_vm.appState().folders(), language()),
                        RecordRules::statusLabel(record, language())};
        const L labels[] = {L::type, L::folder, L::status};
        for (int i = 0; i < 3; ++i) {
            auto *cell = new QVBoxLayout;
            cell->setSpacing(3);
            cell->addWidget(plainLabel(WorkspaceCopy::t(labels[i], language()), DS::font(10), DS::tertiary(), grid));
            cell->addWidget(
                plainLabel(m_metaValues[i], DS::font(12, GeneratedFontWeights::semibold), DS::ink(), grid));
            row->addLayout(cell);
        }
        layout->addWidget(grid, 0, Qt::AlignLeft);
    }
    layout->addStretch(1);
    QWidget *old = takeWidget();
    setWidget(column);
    if (old)
        old->deleteLater();
}

void DetailRecordViewer::openLink(const QString &address)
{
    // Stored addresses come from imports and other clients: only web addresses open.
    const QUrl url = LinkGate::webAddress(address);
    if (!LinkGate::isWebAddress(url))
        return;
    m_vm.openBrowserTab(url, RecordRules::linkTabTitle(m_record, url), m_record);
}
