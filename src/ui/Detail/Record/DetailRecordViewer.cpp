/*
 * Shows one record as a scrolling column of optional sections such as pictures, body text, a note,
 * a link card and a grid of type, folder and status. A new record, a change in the view model's
 * records and a language switch all lead to apply(), which works out a key for each section and
 * hands it to place(). place() compares that key with the one kept in m_sections and keeps,
 * replaces, adds or removes the widget. The order of the place() calls is the order on screen.
 * Editing and opening a link go back out through the view model.
 */
#include "DetailRecordViewer.h"
#include "RaisedBox.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/Cards.h"
#include "DesignSystem/CompactButton.h"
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
    // QLabel guesses the format by default, so record text that looks like markup would be
    // rendered instead of shown as written.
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
        // The card paints its text itself, so assistive technology has no label to read without
        // this.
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

        // The tile ends at x = 50, so the text starts at 60. A card 300 wide leaves 230 for text,
        // with 10 free at the right edge.
        const qreal left = tile.right() + 10;
        const qreal textWidth = width() - left - 10;
        const QFont siteFont = DS::font(12, GeneratedFontWeights::semibold);
        const QFontMetricsF siteMetrics(siteFont);
        const QFont detailFont = DS::font(11);
        const QFontMetricsF detailMetrics(detailFont);
        const qreal blockHeight = siteMetrics.height() + 2 + detailMetrics.height();
        const qreal top = (height() - blockHeight) / 2;
        // The 13 holds back room for the arrow: a gap of 4 and its 9 of width. On a card 300 wide
        // the name gets at most 217, so the arrow ends by 60 + 217 + 4 + 9 = 290, inside the
        // margin.
        const QString site = siteMetrics.elidedText(m_site, Qt::ElideRight, textWidth - 13);
        p.setFont(siteFont);
        p.setPen(DS::ink().current());
        // drawText() with a point takes the baseline, so the ascent is added to the top of the
        // line.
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
    // Both bars stay hidden; the column still scrolls by wheel.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto *column = new QWidget(this);
    column->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(column);
    m_layout->setContentsMargins(20, 20, 20, 20 + 96);
    m_layout->setSpacing(16);
    // The stretch stays last, because place() inserts ahead of it, and it takes up the spare
    // height so that short records sit at the top.
    m_layout->addStretch(1);
    m_column = column;
    setWidget(column);
    // Folder names and processing states show as soon as the store has them; a
    // change that touches nothing shown leaves every widget, the scroll position
    // and the focus as they were.
    connect(&vm, &WorkspaceVM::recordsChanged, this, &DetailRecordViewer::apply);
    // The captions and labels are in the interface's language: a switch while the record
    // is open says them again (sections keyed by a caption are made anew).
    Kit::followLanguage(this, [this] { apply(); });
}

void DetailRecordViewer::setRecord(const WorkspaceRecord &record)
{
    // apply() reads only this copy of the record. A recordsChanged signal refreshes what is looked
    // up elsewhere, such as folder names, but new record contents have to arrive here.
    m_record = record;
    apply();
}

QStringList DetailRecordViewer::shownItems() const
{
    QStringList names;
    if (!m_column)
        return names;
    // The layout is walked rather than m_sections, which is in order of creation. The trailing
    // stretch has no widget and is passed over.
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

// Brings one section in line with its key. A null key means the section is not shown; the same key
// as before keeps the widget; another key replaces it. `position` is the next free layout slot and
// moves on only when the section is shown. `make` runs before this returns, or not at all.
void DetailRecordViewer::place(int &position, const QString &name, const QString &key,
                               const std::function<QWidget *()> &make)
{
    auto found = std::find_if(m_sections.begin(), m_sections.end(),
                              [&name](const Section &s) { return s.name == name; });
    // A kept widget is not moved, which is right only while apply() calls in a fixed order. With
    // body text at 0 and the grid at 1, a new note finds position 1 and is inserted there; the
    // grid slides to 2, where its own call then finds it.
    if (found != m_sections.end() && found->widget && found->key == key && !key.isNull()) {
        ++position;
        return;
    }
    if (found != m_sections.end()) {
        if (QWidget *old = found->widget) {
            m_layout->removeWidget(old);
            old->hide();
            // Deletion is deferred because the change may have been set off by a signal from this
            // very widget. Until then it is still a child of the column, so it is taken out of the
            // layout and hidden at once.
            old->deleteLater();
        }
        m_sections.erase(found);
    }
    // The old widget is gone by now and `position` is unchanged, so the next section takes this
    // slot.
    if (key.isNull())
        return;
    QWidget *widget = make();
    // The section name replaces any object name `make` gave, so shownItems() reports the names
    // used in apply().
    widget->setObjectName(name);
    // These two keep their natural width at the left; other sections fill the width of the column.
    const bool leading = name == u"metaGrid" || name == u"editButton";
    m_layout->insertWidget(position++, widget, 0, leading ? Qt::AlignLeft : Qt::Alignment());
    m_sections.push_back({name, key, widget});
}

// Each section is keyed by what it shows: a section whose key is unchanged keeps
// its widget, so the column is never rebuilt under the reader.
void DetailRecordViewer::apply()
{
    const WorkspaceRecord &record = m_record;
    QWidget *column = m_column;
    using Kind = WorkspaceRecord::Kind;
    const bool library = record.kind == Kind::library;
    const QString itemKind = library ? record.libraryKind() : QString();
    int position = 0;

    QString key;
    // A read-later item or a to-do is edited in its sheet, opened from here.
    const bool editable = (record.kind == Kind::later || record.kind == Kind::todo) && record.deferred;
    const QString editLabel = WorkspaceCopy::t(L::edit, language());
    // The label serves as the key, so a language switch makes a new button with the new text.
    place(position, QStringLiteral("editButton"), editable ? editLabel : QString(), [&] {
        auto *button = new CompactButton(CompactButton::Kind::Secondary, editLabel, AppIcon::Edit, column);
        connect(button, &QAbstractButton::clicked, this, [this] {
            // Checked again at the click: the button survives a change of record as long as its
            // label is the same, so the handler reads the current m_record rather than the one it
            // was made for.
            if ((m_record.kind == WorkspaceRecord::Kind::later || m_record.kind == WorkspaceRecord::Kind::todo)
                && m_record.deferred)
                m_vm.setDeferredEditorRecord(m_record);
        });
        return button;
    });

    // Reused for three sections. The lambdas capture it by reference, which works because place()
    // calls them before the next assignment.
    std::optional<QUrl> url;
    if (record.kind == Kind::later)
        url = record.previewImageURL();
    place(position, QStringLiteral("laterThumbnail"), url ? url->toString() : QString(), [&] {
        return thumbnail(*url, AppIcon::BookmarkSimple, QStringLiteral("laterThumbnail"), column);
    });

    url = library && itemKind == u"image" ? record.fullPreviewImageURL() : std::nullopt;
    const QString pictureTitle = record.title().value_or(QString());
    // The title is part of the key because the accessible name is set only when the view is made;
    // a renamed picture would otherwise keep its old name.
    place(position, QStringLiteral("fullPicture"), url ? url->toString() + u'\n' + pictureTitle : QString(), [&] {
        auto *picture = new NaturalImageView(*url, column);
        picture->setAccessibleName(pictureTitle);
        connect(picture, &NaturalImageView::clicked, this, &DetailRecordViewer::imagePressed);
        return picture;
    });

    url = library && itemKind == u"link" ? record.previewImageURL() : std::nullopt;
    place(position, QStringLiteral("linkThumbnail"), url ? url->toString() : QString(), [&] {
        return thumbnail(*url, AppIcon::Link, QStringLiteral("linkThumbnail"), column);
    });

    const bool hasBody = record.library && record.library->bodyText && !record.library->bodyText->isEmpty();
    place(position, QStringLiteral("bodyText"), hasBody ? *record.library->bodyText : QString(), [&] {
        auto *body = new QWidget(column);
        auto *lines = new QVBoxLayout(body);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(8);
        // Empty pieces are kept, so a text of two paragraphs with a blank line between them gives
        // three labels, the middle one empty.
        for (const QString &piece : record.library->bodyText->split(u'\n')) {
            auto *line = plainLabel(piece, DS::font(13), DS::ink(), body);
            line->setWordWrap(true);
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            lines->addWidget(line);
        }
        return body;
    });

    const auto note = RecordRules::noteText(record);
    const QString notesTitle = WorkspaceCopy::t(L::notes, language());
    // The heading is in the key beside the text, so either a changed note or a changed language
    // rebuilds the block.
    place(position, QStringLiteral("note"), note ? notesTitle + u'\n' + *note : QString(),
          [&] { return noteBlock(notesTitle, *note, column); });

    // Stands in for the note: a trash record shows its title only when there is no note text.
    const bool trashTitle = !note && record.kind == Kind::trash && record.trash && record.trash->title;
    place(position, QStringLiteral("trashTitle"), trashTitle ? *record.trash->title : QString(),
          [&] { return plainLabel(*record.trash->title, DS::font(13), DS::secondary(), column); });

    // A trash record gets an empty address, hence a null key and no link card.
    const QString address = record.kind != Kind::trash ? record.url().value_or(QString()) : QString();
    const QString domain = record.domain();
    const QString initial = domain.isEmpty() ? QString() : domain.left(1).toUpper();
    const QString site = WorkspaceRules::sourceLabel(record.source(), domain);
    const QString detail = domain.isEmpty() ? address : domain;
    // All painted texts go into the key, since the card takes them once in its constructor and has
    // no way to change them later.
    key = address.isEmpty() ? QString() : QStringList{address, initial, site, detail}.join(u'\n');
    place(position, QStringLiteral("linkCard"), key, [&] {
        auto *card = new LinkCard(initial, site, detail, column);
        // The address is captured by value, as the local is gone by the time of a click. It cannot
        // go stale, because another address means another key and a new card.
        connect(card, &QAbstractButton::clicked, this, [this, address] { openLink(address); });
        return card;
    });

    if (record.kind != Kind::trash) {
        // Worked out on every call, outside `make`, because the grid widget is normally kept. The
        // order must match `labels` below: type, folder, status.
        m_metaValues = {RecordRules::typeLabel(record, language()),
                        RecordRules::folderLabel(record, m_vm.appState().folders(), language()),
                        RecordRules::statusLabel(record, language())};
    } else {
        // With no values the filling loop below does nothing, as a trash record has no grid.
        m_metaValues.clear();
    }
    const L labels[] = {L::type, L::folder, L::status};
    // The key is constant, so the grid is built once and stays until a trash record is shown.
    place(position, QStringLiteral("metaGrid"), record.kind != Kind::trash ? QStringLiteral("grid") : QString(), [&] {
        auto *grid = new RaisedBox(column);
        auto *row = new QHBoxLayout(grid);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(24);
        for (int i = 0; i < 3; ++i) {
            auto *cell = new QVBoxLayout;
            cell->setSpacing(3);
            // Captions and values start empty; the loop after this call fills them, for a new grid
            // and a kept one alike.
            m_metaCaptions[i] = plainLabel(QString(), DS::font(10), DS::tertiary(), grid);
            m_metaLabels[i] = plainLabel(QString(), DS::font(12, GeneratedFontWeights::semibold), DS::ink(), grid);
            cell->addWidget(m_metaCaptions[i]);
            cell->addWidget(m_metaLabels[i]);
            row->addLayout(cell);
        }
        return grid;
    });
    // The grid's values change in place: a new folder name or status is a new text, not a new grid.
    for (int i = 0; i < 3 && i < m_metaValues.size(); ++i) {
        if (m_metaCaptions[i])
            m_metaCaptions[i]->setText(WorkspaceCopy::t(labels[i], language()));
        if (m_metaLabels[i])
            m_metaLabels[i]->setText(m_metaValues[i]);
    }
    // Looked up afresh each time, since place() may have replaced or removed either widget. Both
    // stay null when the record has no such section.
    m_fullPicture = nullptr;
    m_linkCard = nullptr;
    for (const Section &s : m_sections) {
        if (s.name == u"fullPicture")
            m_fullPicture = s.widget;
        else if (s.name == u"linkCard")
            m_linkCard = qobject_cast<KitButton *>(s.widget.data());
    }
}

void DetailRecordViewer::openLink(const QString &address)
{
    // Stored addresses come from imports and other clients: only web addresses open.
    const QUrl url = LinkGate::webAddress(address);
    // Any other address is ignored without a message.
    if (!LinkGate::isWebAddress(url))
        return;
    // The address is the one the card was made with, while the tab title and the record passed
    // along come from m_record as it is at the click.
    m_vm.openBrowserTab(url, RecordRules::linkTabTitle(m_record, url), m_record);
}
