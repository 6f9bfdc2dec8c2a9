// Renders each control of the kit in the light and the dark scheme into
// <build>/tests/ui/kit/ui_kit_render/<name>-<scheme>.png, for a person to look
// at (the files are not committed). Checks only what a picture can prove
// without an eye: that something was drawn, and a few colours that matter.
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/Cards.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/HeaderIconSquare.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/Layouts.h"
#include "DesignSystem/LoadingDots.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/ScrollDecorations.h"
#include "DesignSystem/ScrollHelpers.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Skeletons.h"
#include "DesignSystem/Theme.h"
#include "Platform/Appearance.h"
#include "Platform/UserSettings.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

namespace {

// Paints the page background behind what it holds, with room for shadows.
class Stage : public QWidget {
public:
    // The layout makes the content a child of the stage, so it is destroyed with it. The margin
    // also keeps the corner bare: render() samples pixel (1, 1) as pure page background, so a
    // margin of 0 could put content there.
    explicit Stage(QWidget *content, int margin = 24)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(margin, margin, margin, margin);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The colour is read at paint time from the active scheme, so the theme override has to be
        // in force before the stage is painted.
        p.fillRect(rect(), DS::bg().current());
    }
};

// A widget drawn by a function.
class Canvas : public QWidget {
public:
    // The function is stored and runs again on each repaint, not just once. What it captures by
    // reference must stay alive as long as the canvas can still be painted.
    Canvas(QSize size, std::function<void(QPainter &, bool dark)> paint) : m_paint(std::move(paint))
    {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The scheme is asked for at each paint, so one canvas can follow a change of scheme,
        // unlike label(), which fixes its colour when it is built.
        m_paint(p, Theme::shared().isDark());
    }

private:
    std::function<void(QPainter &, bool)> m_paint;
};

// Resolves the themed colour once, here, into the label's palette. A label made before the scheme
// is set would keep the wrong colour, which is why shoot() sets the override first and builds the
// widgets afterwards.
QLabel *label(const QString &text, const QFont &font, const ThemedColor &color)
{
    auto *l = new QLabel(text);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color.current());
    l->setPalette(pal);
    return l;
}

// Answers image requests from memory, so the pictures come out the same with no network. The URL
// only decides between success and failure.
class FixedImages : public RemoteImageSource {
public:
    void load(const QUrl &url, int, QObject *, std::function<void(const QImage &)> done) override
    {
        // A path that contains "broken" gets a null image, which lets a row show how a control
        // looks when its picture cannot be loaded. The callback runs before load() returns in both
        // cases, so callers meet the result synchronously.
        if (url.path().contains(u"broken")) {
            done({});
            return;
        }
        // A new QImage has undefined pixels. The gradient is opaque and covers the whole
        // rectangle, so no separate clearing is needed; a smaller fill would leave garbage in the
        // picture.
        QImage img(320, 200, QImage::Format_ARGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 320, 200);
        g.setColorAt(0, QColor(0x3e, 0x7b, 0xfa));
        g.setColorAt(1, QColor(0xfe, 0xa7, 0x41));
        p.fillRect(img.rect(), g);
        p.setPen(Qt::white);
        p.setFont(DS::font(28, QFont::Medium));
        p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("preview"));
        done(img);
    }
};

} // namespace

class TstUiKitRender : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void render_data();
    void render();
    void hoverOverlayStaysTransparent();
    void edgeFadeShowsWhatLiesBehind();
    void edgeFadeRepaintsPartsAsItPaintsTheWhole_data();
    void edgeFadeRepaintsPartsAsItPaintsTheWhole();

private:
    // Takes a function that builds the widget, not a finished widget, because each scheme needs a
    // fresh tree: colours set through label() are fixed at construction. Saves the picture under
    // m_out and also returns it for the pixel checks.
    QImage shoot(const QString &name, const std::function<QWidget *()> &make, bool dark);

    QDir m_out;
    // These three are handed over by address in initTestCase(), so they are members and not locals
    // of that function: they must outlive every test that draws.
    MemoryUserSettings m_settings;
    FixedAppearance m_appearance;
    FixedImages m_images;
};

void TstUiKitRender::initTestCase()
{
    // The settings and the appearance are replaced before the theme reloads, so that the reload
    // works with these in-memory objects and not with those of the user's machine.
    UserSettings::setShared(&m_settings);
    Appearance::setShared(&m_appearance);
    Theme::shared().reload();
    RemoteImageSource::setThumbnails(&m_images);
    RemoteImageSource::setSiteIcons(&m_images);
    m_out = QDir(QCoreApplication::applicationDirPath());
    // The directory has to exist before cd(), which otherwise fails and leaves m_out pointing at
    // the directory of the executable. An existing directory is fine for mkpath().
    m_out.mkpath(QStringLiteral("ui_kit_render"));
    m_out.cd(QStringLiteral("ui_kit_render"));
}

QImage TstUiKitRender::shoot(const QString &name, const std::function<QWidget *()> &make, bool dark)
{
    // Must come before make() below, since some widgets resolve their colours while they are being
    // built.
    Theme::shared().setOverride(dark);
    // Fades and reveals jump to their end, so the picture shows them; the skeletons keep their sweep.
    Theme::shared().setReduceMotionOverride(name != u"skeletons");
    // The stage lives on the stack and owns what make() returns, so make() must hand back a heap
    // widget that nobody else deletes.
    Stage stage(make());
    // Takes the preferred width first and then asks for the height at that width. Content that
    // wraps would otherwise be cut off or padded, because its plain size hint belongs to some
    // other width.
    const auto fit = [&stage] {
        const int w = stage.sizeHint().width();
        stage.resize(w, stage.hasHeightForWidth() ? stage.heightForWidth(w) : stage.sizeHint().height());
    };
    fit();
    stage.show();
    QCoreApplication::processEvents();
    // Showing the stage and running the event loop polishes the widgets and settles their layouts,
    // which can change the size hints. The second fit picks up the final ones, and the second
    // round of events lets the resize take effect before the grab.
    fit();
    QCoreApplication::processEvents();
    // grab() paints the widget tree into a pixmap instead of reading the screen, so other windows
    // lying over the stage do not matter.
    const QImage image = stage.grab().toImage();
    // render() builds the same name again to look for the file, so the two suffixes have to change
    // together.
    const QString file = m_out.filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
    image.save(file);
    return image;
}

using Maker = std::function<QWidget *()>;
// Test data travels through Qt's meta type system. The type given to addColumn() and the one given
// to QFETCH must both be Maker, or the fetch fails at run time.
Q_DECLARE_METATYPE(Maker)

void TstUiKitRender::render_data()
{
    // The name of each row below becomes part of a file name, so it has to be valid as one.
    // shoot() also compares it with "skeletons" to decide about motion, so renaming that row would
    // stop its sweep.
    QTest::addColumn<Maker>("make");

    QTest::newRow("tokens") << Maker([] {
        const QStringList names = GeneratedColors::tokenNames();
        // Adding 3 before dividing by 4 rounds the number of rows up: 5 names give 8 / 4 = 2 rows
        // and a height of 68, where plain division would give 1 and cut the last name off. The
        // names are captured by value because the function runs long after this one has returned.
        return new Canvas(QSize(4 * 190, ((names.size() + 3) / 4) * 34), [names](QPainter &p, bool dark) {
            p.setFont(DS::font(11));
            for (int i = 0; i < names.size(); ++i) {
                // Fills the grid row by row: index 5 falls in column 1 of row 1, at (190, 34). The
                // cell is smaller than its 190 x 34 step, which leaves gaps of 8 and 6 px.
                const QRectF cell((i % 4) * 190, (i / 4) * 34, 182, 28);
                // A checker behind each swatch shows the translucent ones for what they are.
                for (int c = 0; c < 4; ++c)
                    p.fillRect(QRectF(cell.left() + c * 7, cell.top() + ((c % 2) ? 0 : 14), 7, 14), Qt::gray);
                // The swatch is parsed from the same hex text that is printed beside it, so the
                // picture shows a text and the colour it really yields.
                p.fillRect(QRectF(cell.left(), cell.top(), 28, 28), colorFromHex(GeneratedColors::hex(names[i], dark)));
                p.setPen(DS::ink().resolve(dark));
                p.drawText(cell.adjusted(34, 0, 0, 0), Qt::AlignVCenter,
                           names[i] + QStringLiteral("  ") + GeneratedColors::hex(names[i], dark));
            }
        });
    });

    // The samples mix Latin, Chinese and emoji, so that font fallback and the baselines of mixed
    // text can be judged as well as the sizes.
    QTest::newRow("type-scale") << Maker([] {
        auto *w = new QWidget;
        auto *l = new QVBoxLayout(w);
        l->setSpacing(6);
        l->addWidget(label(QStringLiteral("Page title 页面标题"), DS::pageTitle(), DS::ink()));
        l->addWidget(label(QStringLiteral("Card title main — 卡片"), DS::cardTitleMain(), DS::ink()));
        l->addWidget(label(QStringLiteral("Card title 隐私政策"), DS::cardTitle(), DS::ink()));
        l->addWidget(label(QStringLiteral("SECTION LABEL"), DS::sectionLabel(), DS::tertiary()));
        l->addWidget(label(QStringLiteral("Meta medium · 12"), DS::metaMedium(), DS::secondary()));
        l->addWidget(label(QStringLiteral("Body small: the quick brown fox 快速的棕色狐狸 🦊✨"), DS::bodySm(), DS::ink()));
        l->addWidget(label(QStringLiteral("Caption 13"), DS::caption(), DS::secondary()));
        l->addWidget(label(QStringLiteral("Link colour"), DS::bodySm(), DS::link()));
        return w;
    });

    QTest::newRow("icons") << Maker([] {
        const QList<AppIcon> icons = AppIcons::all();
        const int cols = 16;
        const int rows = int((icons.size() + cols - 1) / cols);
        // Three blocks of all icons lie one below the other, 8 px apart. With 40 icons there are 3
        // rows per block, the blocks start at y = 0, 98 and 196, and the height is 3 * 3 * 30 + 16
        // = 286.
        return new Canvas(QSize(cols * 30, rows * 3 * 30 + 2 * 8), [icons, cols, rows](QPainter &p, bool dark) {
            const QColor ink = DS::ink().resolve(dark);
            for (int i = 0; i < icons.size(); ++i) {
                const qreal x = (i % cols) * 30, y = (i / cols) * 30;
                IconRenderer::paint(p, QRectF(x, y, 30, 30), icons[i], 18, ink);
                IconRenderer::paint(p, QRectF(x, y + rows * 30 + 8, 30, 30), icons[i], 18, ink, QFont::DemiBold);
                IconRenderer::paint(p, QRectF(x, y + 2 * (rows * 30 + 8), 30, 30), icons[i], 18,
                                    DS::agentAccent().resolve(dark), QFont::Normal, true);
            }
        });
    });

    QTest::newRow("kind-visuals") << Maker([] {
        return new Canvas(QSize(560, 250), [](QPainter &p, bool dark) {
            const QStringList kinds{"doc", "canvas", "table", "document", "link", "sticker", "image", "note"};
            p.setFont(DS::cardMeta());
            for (int i = 0; i < kinds.size(); ++i) {
                const auto s = LibraryTypeVisual::kind(kinds[i]);
                // A kind may come without a tint of its own; it is then drawn in the secondary
                // colour instead of reading an empty optional.
                const QColor tint = s.tint ? s.tint->resolve(dark) : DS::secondary().resolve(dark);
                IconRenderer::paint(p, QRectF(i * 70, 0, 70, 30), s.icon, 20, tint);
                p.setPen(DS::tertiary().resolve(dark));
                p.drawText(QRectF(i * 70, 30, 70, 16), Qt::AlignCenter, kinds[i]);
            }
            // One name is in upper case while the others are in lower case, so the picture shows
            // how the lookup treats both.
            const QStringList docs{"pdf", "docx", "XLS", "csv", "md"};
            for (int i = 0; i < docs.size(); ++i) {
                const auto s = LibraryTypeVisual::document(docs[i]);
                const QColor tint = s.tint ? s.tint->resolve(dark) : DS::secondary().resolve(dark);
                IconRenderer::paint(p, QRectF(i * 70, 56, 70, 30), s.icon, 20, tint);
                p.setPen(tint);
                // The badge is dereferenced without a test, so a name may be added to docs only if
                // document() gives it a badge.
                p.drawText(QRectF(i * 70, 86, 70, 16), Qt::AlignCenter, *s.badge);
            }
            const QStringList names = TextColorPalette::names();
            for (int i = 0; i < names.size(); ++i) {
                const auto tones = TextColorPalette::tones(names[i]);
                // The canvas has room for nine pills, as 8 * 62 + 56 = 552 of 560 px. A tenth
                // would start at 558 and be cut off, so a longer palette needs a wider canvas.
                const QRectF r(i * 62, 116, 56, 26);
                p.setPen(Qt::NoPen);
                p.setBrush(tones.background.resolve(dark));
                p.drawRoundedRect(r, 4, 4);
                p.setPen(tones.text.resolve(dark));
                p.drawText(r, Qt::AlignCenter, names[i]);
            }
            for (int i = 0; i < 8; ++i) {
                // The eight cards sample the gradient at 0, 0.125 and so on up to 0.875; the value
                // 1 is not drawn. The last card ends at x = 552 and y = 246, just inside the
                // canvas.
                const QRectF r(i * 70, 156, 62, 90);
                QPainterPath path;
                path.addRoundedRect(r, 12, 12);
                p.fillPath(path, NoteCardStyle::gradient(i / 8.0, dark, r));
            }
        });
    });

    QTest::newRow("buttons") << Maker([] {
        auto *w = new QWidget;
        auto *g = new QGridLayout(w);
        g->setSpacing(12);
        auto *primary = new CompactButton(CompactButton::Kind::Primary, QStringLiteral("Apply"), AppIcon::Check);
        auto *primaryOff = new CompactButton(CompactButton::Kind::Primary, QStringLiteral("Apply"));
        primaryOff->setEnabled(false);
        auto *secondary = new CompactButton(CompactButton::Kind::Secondary, QStringLiteral("Clear 清除"));
        auto *hovered = new CompactButton(CompactButton::Kind::Secondary, QStringLiteral("Hovered"), AppIcon::Plus);
        // The hover look is produced by sending the event directly, since there is no real pointer
        // over the widget. sendEvent() delivers at once and does not take ownership, so a local
        // event will do, and it can serve the square further down too.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(hovered, &enter);
        auto *secondaryOff = new CompactButton(CompactButton::Kind::Secondary, QStringLiteral("Disabled"));
        secondaryOff->setEnabled(false);
        auto *focused = new CompactButton(CompactButton::Kind::Secondary, QStringLiteral("Focused"));
        g->addWidget(primary, 0, 0);
        g->addWidget(primaryOff, 0, 1);
        g->addWidget(secondary, 0, 2);
        g->addWidget(hovered, 1, 0);
        g->addWidget(secondaryOff, 1, 1);
        g->addWidget(focused, 1, 2);
        int col = 0;
        for (auto style : {HeaderIconSquare::Style::Surface, HeaderIconSquare::Style::Primary,
                           HeaderIconSquare::Style::Ghost}) {
            g->addWidget(new HeaderIconSquare(AppIcon::Plus, style, 16), 2, col++);
        }
        auto *hoveredSquare = new HeaderIconSquare(AppIcon::Settings, HeaderIconSquare::Style::Surface, 16);
        QApplication::sendEvent(hoveredSquare, &enter);
        g->addWidget(hoveredSquare, 2, 3);
        auto *dots = new LoadingDots(30, DS::tertiary());
        g->addWidget(dots, 3, 0);
        g->addWidget(new LoadingDots(6, DS::ink()), 3, 1);
        auto *star = new AppIconView(AppIcon::Star, 22);
        star->setFill(true);
        star->setColor(DS::favorite());
        g->addWidget(star, 3, 2);
        auto *mirrored = new AppIconView(AppIcon::SidebarSimple, 18);
        mirrored->setColor(DS::secondary());
        mirrored->setMirrored(true);
        g->addWidget(mirrored, 3, 3);
        // Focus has to wait until the stage is shown, so the call is queued and runs when shoot()
        // processes events after show(). The button is the context object, so the call is dropped
        // if the button is gone by then. The tab reason presents the focus as coming from the
        // keyboard.
        QMetaObject::invokeMethod(focused, [focused] { focused->setFocus(Qt::TabFocusReason); }, Qt::QueuedConnection);
        return w;
    });

    QTest::newRow("cards") << Maker([] {
        auto *w = new QWidget;
        auto *row = new QHBoxLayout(w);
        row->setSpacing(24);
        row->setAlignment(Qt::AlignTop);

        auto *linkContent = new QWidget;
        auto *lc = new QVBoxLayout(linkContent);
        lc->setContentsMargins(0, 0, 0, 0);
        lc->setSpacing(10);
        auto *thumb = new ThumbnailImage(AppIcon::LinkSimple);
        // No network is touched: the thumbnail source is FixedImages, and as this path does not
        // contain "broken" it yields the gradient picture.
        thumb->setUrl(QUrl(QStringLiteral("https://cdn.example/a.png")));
        // The ratio of 1.6 equals that of the 320 x 200 picture from FixedImages, so this band can
        // show it without cropping or bars.
        lc->addWidget(new LibraryMediaBand(16.0 / 10.0, thumb));
        lc->addWidget(label(QStringLiteral("A saved article with a long title that wraps"), DS::cardTitle(), DS::ink()));
        auto *source = new BookmarkSourceLine;
        source->set(QUrl(QStringLiteral("https://news.example/a")), std::nullopt,
                    QStringLiteral("news.example · a very long source name that is cut"), QStringLiteral("Saved"));
        lc->addWidget(source);
        auto *card = new WorkspaceCard(linkContent, 16, true, 16);
        card->setFixedWidth(280);
        row->addWidget(card, 0, Qt::AlignTop);

        auto *brokenContent = new QWidget;
        auto *bc = new QVBoxLayout(brokenContent);
        bc->setContentsMargins(0, 0, 0, 0);
        auto *broken = new ThumbnailImage(AppIcon::ImageSquare);
        // The path contains "broken", so the load ends with a null image and the card shows its
        // look without a picture.
        broken->setUrl(QUrl(QStringLiteral("https://cdn.example/broken.png")));
        bc->addWidget(new LibraryMediaBand(1, broken));
        auto *noFavicon = new BookmarkSourceLine;
        noFavicon->set(std::nullopt, std::nullopt, QStringLiteral("No icon: globe"), std::nullopt);
        bc->addWidget(noFavicon);
        auto *brokenCard = new WorkspaceCard(brokenContent, 16, false, 12);
        brokenCard->setFixedWidth(200);
        row->addWidget(brokenCard, 0, Qt::AlignTop);

        auto *note = new WorkspaceCard(label(QStringLiteral("A sticker note\n便签"), DS::cardTitle(), DS::ink()), 16,
                                       true, 16);
        // The brush is given as a function of the rectangle and the scheme, because the gradient
        // is laid out over the rectangle, which is known only when the card is painted.
        note->setBackgroundBrush([](const QRectF &r, bool dark) { return QBrush(NoteCardStyle::gradient(0.12, dark, r)); });
        note->setFixedSize(180, 140);
        row->addWidget(note, 0, Qt::AlignTop);
        row->addWidget(new NoDataArtwork(96), 0, Qt::AlignTop);
        return w;
    });

    QTest::newRow("glass") << Maker([] {
        auto *back = new Canvas(QSize(640, 300), [](QPainter &p, bool) {
            // Something colourful behind the glass.
            QLinearGradient g(0, 0, 640, 0);
            g.setColorAt(0, QColor(0x3e, 0x7b, 0xfa));
            g.setColorAt(1, QColor(0xfe, 0xa7, 0x41));
            p.fillRect(QRect(0, 0, 640, 300), g);
            p.setPen(Qt::white);
            p.setFont(DS::font(44, QFont::Medium));
            p.drawText(QRect(0, 0, 640, 300), Qt::AlignCenter, QStringLiteral("BEHIND THE GLASS"));
        });
        // The panels are children of the canvas placed by hand, not by a layout, as they must lie
        // over the painted background for the glass to have something behind it. Their coordinates
        // are those of the 640 x 300 canvas.
        auto *dock = new QWidget(back);
        dock->setGeometry(16, 16, 300, 56);
        Glass::nativeGlass(dock, 14);
        auto *dockText = label(QStringLiteral("Search dock (glass, r 14)"), DS::bodySm(), DS::ink());
        dockText->setParent(dock);
        dockText->setGeometry(16, 0, 280, 56);
        auto *deferred = new QWidget(back);
        deferred->setGeometry(332, 16, 290, 56);
        Glass::deferredPanelGlassSurface(deferred);
        auto *sidebar = new QWidget(back);
        sidebar->setGeometry(16, 90, 140, 194);
        new BackgroundFill(sidebar, [](QPainter &p, const QRectF &r, bool dark) {
            p.fillRect(r, SidebarGlassSurface::tint().resolve(dark));
        });
        auto *header = new HeaderGlassBackground(true, true, back);
        header->setGeometry(172, 90, 450, 80);
        auto *handle = new PanelResizeHandle(PanelResizeEdge::Leading, back);
        // Starts at x = 156, which is the sidebar's right edge (16 + 140), and has the sidebar's
        // height, so the handle sits directly against it.
        handle->setGeometry(156, 90, 6, 194);
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(handle, &enter);
        auto *title = label(QStringLiteral("Header row: column 300, centred"), DS::cardTitle(), DS::ink());
        title->setAlignment(Qt::AlignCenter);
        // The row is 450 wide and the column 300, so a centred column leaves 75 px on either side.
        // That makes an offset easy to see in the picture.
        auto *row = new WorkspaceHeaderRow(title, 300, 20, 8, 8, back);
        row->setGeometry(172, 200, 450, 44);
        auto *rowBack = new BackgroundFill(row, [](QPainter &p, const QRectF &r, bool dark) {
            p.fillRect(r, DS::surface().resolve(dark));
        });
        Q_UNUSED(rowBack);
        return back;
    });

    QTest::newRow("folder-tree") << Maker([] {
        return new Canvas(QSize(220, 30 * 6), [](QPainter &p, bool dark) {
            // Guides and names are parallel lists matched by index; a row added to one needs its
            // partner in the other, and the canvas height of 30 * 6 has to grow with them.
            const QList<FolderTreeLines::Guide> rows{{0, true, false, {}},  {1, true, false, {}},
                                                     {2, true, false, {0}}, {2, false, true, {0}},
                                                     {1, false, true, {}},  {0, false, true, {}}};
            const QStringList names{"Research", "Papers", "2024", "2025", "Drafts", "Archive"};
            p.setFont(DS::caption());
            for (int i = 0; i < rows.size(); ++i) {
                const QRectF r(0, i * 30, 220, 30);
                FolderTreeLines::paint(p, rows[i], r);
                p.setPen(DS::ink().resolve(dark));
                // The text moves in with the depth to stay clear of the guides: 8 at depth 0, then
                // 38 at depth 1 and 52 at depth 2.
                const qreal x = rows[i].depth == 0 ? 8 : 20 + 14 * rows[i].depth + 4;
                p.drawText(r.adjusted(x, 0, 0, 0), Qt::AlignVCenter, names[i]);
            }
        });
    });

    QTest::newRow("skeletons") << Maker([] {
        auto *w = new QWidget;
        auto *row = new QHBoxLayout(w);
        row->setSpacing(24);
        auto *grid = new LibraryMasonrySkeleton(8);
        grid->setFixedWidth(900);
        row->addWidget(grid);
        auto *side = new QWidget;
        auto *col = new QVBoxLayout(side);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(24);
        col->addWidget(new TodoListSkeleton(3));
        col->addWidget(new DigestListSkeleton(1, false));
        col->addWidget(new DigestListSkeleton(1, true));
        col->addStretch(1);
        side->setFixedWidth(380);
        row->addWidget(side);
        return w;
    });

    QTest::newRow("rail-card") << Maker([] {
        auto *w = new QWidget;
        w->setFixedSize(360, 240);
        auto *rail = new FoldedRailCard(false, w);
        rail->setGeometry(16, 16, 48, 200);
        auto *wide = new FoldedRailCard(true, w);
        auto *tabs = new QWidget;
        auto *tl = new QVBoxLayout(tabs);
        tl->setContentsMargins(0, 0, 0, 0);
        tl->addWidget(label(QStringLiteral("Tab one"), DS::caption(), DS::ink()));
        tl->addWidget(label(QStringLiteral("Tab two"), DS::caption(), DS::secondary()));
        tl->addStretch(1);
        wide->setRailTabs(tabs);
        wide->setGeometry(90, 16, 250, 200);
        return w;
    });

    QTest::newRow("scrolling") << Maker([] {
        auto *w = new QWidget;
        w->setFixedSize(700, 330);

        // A row of chips that scrolls sideways: arrows and a 24 px fade.
        auto *rowArea = new QScrollArea(w);
        rowArea->setGeometry(16, 16, 420, 44);
        rowArea->setFrameShape(QFrame::NoFrame);
        rowArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        rowArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *chips = new Canvas(QSize(1100, 44), [](QPainter &p, bool dark) {
            p.setFont(DS::caption());
            for (int i = 0; i < 14; ++i) {
                const QRectF r(i * 78 + 4, 8, 70, 28);
                p.setPen(QPen(DS::lineStrong().resolve(dark), 1));
                p.setBrush(DS::surface().resolve(dark));
                p.drawRoundedRect(r, 14, 14);
                p.setPen(DS::ink().resolve(dark));
                p.drawText(r, Qt::AlignCenter, QStringLiteral("Tab %1").arg(i + 1));
            }
        });
        rowArea->setWidget(chips);
        // A scroll bar clamps a value to its current range, so the scroll comes after setWidget(),
        // which sets the range from the content. Of the 1100 px only 420 are visible, so 200
        // leaves hidden chips on both sides and gives both arrows and both fades a reason to show.
        rowArea->horizontalScrollBar()->setValue(200);
        auto *arrows = new ScrollRowArrows(rowArea, QStringLiteral("Scroll left"), QStringLiteral("Scroll right"));
        new ScrollEdgeFade(rowArea, Qt::Horizontal, 24);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // Sent only after the arrows exist, because an event delivered earlier could not reach
        // them.
        QApplication::sendEvent(rowArea, &enter);
        Q_UNUSED(arrows);

        // A vertical list with the thumb laid over its trailing edge, 3 px in.
        auto *listArea = new QScrollArea(w);
        listArea->setGeometry(16, 80, 300, 230);
        listArea->setFrameShape(QFrame::NoFrame);
        listArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *lines = new Canvas(QSize(300, 900), [](QPainter &p, bool dark) {
            p.fillRect(QRect(0, 0, 300, 900), DS::surface().resolve(dark));
            p.setFont(DS::bodySm());
            for (int i = 0; i < 30; ++i) {
                p.setPen(DS::ink().resolve(dark));
                p.drawText(QRectF(12, i * 30, 280, 30), Qt::AlignVCenter, QStringLiteral("Row %1").arg(i + 1));
            }
        });
        listArea->setWidget(lines);
        // The thumb is a sibling of the list and not its child, so it does not scroll away with
        // the content. It is created after the list and therefore stacks above it.
        auto *thumb = new ScrollThumb(w);
        // The x works out at 306: the thumb covers 306 to 313 and the list ends at 316, which
        // leaves the 3 px. Its top and height repeat those of the list.
        thumb->setGeometry(16 + 300 - 7 - 3, 80, 7, 230);
        thumb->watch(listArea);
        // Scrolls after watch(), so the picture also shows whether the thumb follows a change and
        // not only the position it found at first.
        listArea->verticalScrollBar()->setValue(240);

        // The sidebar's list: top and bottom fades and caret hints.
        auto *sideArea = new QScrollArea(w);
        sideArea->setGeometry(340, 80, 240, 230);
        sideArea->setFrameShape(QFrame::NoFrame);
        sideArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *nav = new Canvas(QSize(240, 700), [](QPainter &p, bool dark) {
            p.fillRect(QRect(0, 0, 240, 700), SidebarGlassSurface::tint().resolve(dark));
            p.setFont(DS::bodySm());
            for (int i = 0; i < 23; ++i) {
                p.setPen(DS::ink().resolve(dark));
                p.drawText(QRectF(16, i * 30, 220, 30), Qt::AlignVCenter, QStringLiteral("Folder %1").arg(i + 1));
            }
        });
        sideArea->setWidget(nav);
        // The content is 700 high in a view of 230, so the position can go up to 470. At 150 there
        // are rows hidden above and below, and both ends have something to hint at.
        sideArea->verticalScrollBar()->setValue(150);
        new ScrollEdgeFade(sideArea, Qt::Vertical, 24);
        new SidebarNavScrollHints(sideArea, SidebarGlassSurface::tint());
        return w;
    });
}

void TstUiKitRender::render()
{
    QFETCH(Maker, make);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // Each scheme gets its own widget tree and its own file; a failed check ends the row at once,
    // so the dark picture is made only if the light one passed.
    for (bool dark : {false, true}) {
        QImage image = shoot(name, make, dark);
        QVERIFY(!image.isNull());
        QVERIFY(QFile::exists(m_out.filePath(name + (dark ? "-dark.png" : "-light.png"))));
        // The page background shows in the corner.
        QCOMPARE(image.pixelColor(1, 1).rgb(), DS::bg().resolve(dark).rgb());
        // And something was drawn on it.
        bool drawn = false;
        // Taken from the picture itself, which the check above has just tied to the theme's
        // background, so the loop can compare raw pixel values.
        const QRgb bg = image.pixel(1, 1);
        // Looks at every second pixel in both directions, a quarter of them, and stops at the
        // first that differs. This is enough for a control, but a single line one pixel thick on
        // an odd row would go unseen.
        for (int y = 0; y < image.height() && !drawn; y += 2) {
            for (int x = 0; x < image.width() && !drawn; x += 2)
                drawn = image.pixel(x, y) != bg;
        }
        QVERIFY(drawn);
    }
    // The loop ends on the dark scheme; dropping the override keeps that choice from carrying over
    // into the tests that follow.
    Theme::shared().setOverride(std::nullopt);
}

void TstUiKitRender::hoverOverlayStaysTransparent()
{
    // The canvas hover overlay, read from its hex text, over the page: barely a tint.
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(colorFromHex(GeneratedColors::hex(u"surface", false)));
    {
        // The inner scope ends the painter before the pixel is read, so the drawing is finished by
        // then.
        QPainter p(&image);
        p.fillRect(image.rect(), colorFromHex(GeneratedColors::hex(u"hoverOverlay", false)));
    }
    const QColor c = image.pixelColor(5, 5);
    // Had the alpha been lost, an opaque dark overlay would bring the channels far below 250. Over
    // pure white the bound leaves room for a darkening of 5 in 255, about 2 percent.
    QVERIFY2(c.red() >= 250 && c.green() >= 250, qPrintable(c.name()));
}

void TstUiKitRender::edgeFadeShowsWhatLiesBehind()
{
    QWidget host;
    host.resize(200, 50);
    // The red host is what should show through where the row fades. It contrasts with the green
    // row in separate channels, so the share of each can be read directly from a pixel.
    host.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::red);
    host.setPalette(pal);
    auto *area = new QScrollArea(&host);
    area->setGeometry(0, 0, 200, 50);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(new Canvas(QSize(600, 50), [](QPainter &p, bool) { p.fillRect(0, 0, 600, 50, Qt::green); }));
    // The range is 600 - 200 = 400, so at 100 there is content hidden on both sides and a fade is
    // due at both ends.
    area->horizontalScrollBar()->setValue(100);
    new ScrollEdgeFade(area, Qt::Horizontal, 24);
    host.show();
    QCoreApplication::processEvents();
    const QImage image = host.grab().toImage();
    // At the very edge the row has faded to what lies behind it, not to black.
    const QColor edge = image.pixelColor(0, 25);
    QVERIFY2(edge.red() > 200 && edge.green() < 40, qPrintable(edge.name()));
    const QColor middle = image.pixelColor(100, 25);
    // x = 100 lies well between the fades, which cover 0 to 24 and 176 to 200, so here the row
    // must be pure green and the comparison can be exact.
    QCOMPARE(middle, QColor(Qt::green));
    const QColor inFade = image.pixelColor(12, 25);
    // x = 12 is the middle of the 24 px fade. An even blend would give about 127 of red and of
    // green; the bound of 60 allows for other curves but still rejects a hard edge.
    QVERIFY2(inFade.red() > 60 && inFade.green() > 60, qPrintable(inFade.name()));
}

void TstUiKitRender::edgeFadeRepaintsPartsAsItPaintsTheWhole_data()
{
    QTest::addColumn<QRect>("part"); // in the row's viewport, 200 x 50 with 24 px fades at both ends
    // The four parts cover the distinct cases: clear of both fades, crossing the boundary at 24,
    // wholly within the end fade that starts at 176, and stopping just before it, with 174 as the
    // last column.
    QTest::newRow("between the fades") << QRect(80, 10, 30, 20);
    QTest::newRow("across the start fade") << QRect(10, 10, 40, 20);
    QTest::newRow("inside the end fade") << QRect(185, 0, 10, 50);
    QTest::newRow("just short of the end fade") << QRect(150, 10, 25, 20);
}

// A part of a faded row painted again (a keystroke in a wide table) shows on the
// screen as painting the whole row shows it: plain between the fades, faded in them.
void TstUiKitRender::edgeFadeRepaintsPartsAsItPaintsTheWhole()
{
    QFETCH(QRect, part);
    QWidget host;
    host.resize(200, 50);
    host.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::red);
    host.setPalette(pal);
    auto *area = new QScrollArea(&host);
    area->setGeometry(0, 0, 200, 50);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QColor fill(Qt::green);
    // Captures part and fill by reference, so changing fill later alters what the next paint draws
    // without the widget noticing by itself. While fill is green the patch cannot be told from the
    // row.
    auto *canvas = new Canvas(QSize(600, 50), [&](QPainter &p, bool) {
        p.fillRect(0, 0, 600, 50, Qt::green);
        p.fillRect(part.translated(100, 0), fill); // the canvas is scrolled by 100
    });
    area->setWidget(canvas);
    area->horizontalScrollBar()->setValue(100);
    new ScrollEdgeFade(area, Qt::Horizontal, 24);
    host.show();
    // The screen is read below, so the window must really be visible first; a grab of the widget
    // alone would not need this.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Reads the pixels actually shown, after flushing pending work. update() only schedules a
    // repaint, so the posted events, update requests among them, have to be delivered first or the
    // old content would be read. RGB32 leaves alpha out of the comparison.
    const auto onScreen = [&] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        return host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = onScreen();
    fill = Qt::blue;
    // Marks only the changed patch for repainting, moved from viewport to canvas coordinates: x =
    // 80 in the view is x = 180 on the canvas. Updating the whole canvas would defeat the test, as
    // partial painting is what it is about.
    canvas->update(part.translated(100, 0));
    const QImage after = onScreen();
    // Proves that the repaint reached the screen, so the comparison that follows is about a
    // picture that has changed.
    QVERIFY(after != before);
    // grab() paints the whole host afresh with the same fill, which makes it the reference. A
    // partial repaint that faded the patch twice, or not at all, would differ from it.
    QCOMPARE(after, host.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstUiKitRender)
#include "tst_ui_kit_render.moc"
