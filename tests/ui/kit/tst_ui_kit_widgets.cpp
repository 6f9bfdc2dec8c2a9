// The kit's widgets under the offscreen platform: sizes and geometry, state
// changes, and the event handling of the window-chrome pieces.
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/Cards.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/HeaderIconSquare.h"
#include "DesignSystem/Layouts.h"
#include "DesignSystem/LoadingDots.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/RoundedClipEffect.h"
#include "DesignSystem/ScrollDecorations.h"
#include "DesignSystem/ScrollHelpers.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Skeletons.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Platform/Appearance.h"
#include "Platform/UserSettings.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Answers from a script: per address, an image (or a failure), at once or when released.
class ScriptedImages : public RemoteImageSource {
public:
    // One request left open by the script. The receiver is a QPointer, so it turns null by itself
    // when the asking object is destroyed and answer() can tell.
    struct Pending {
        QUrl url;
        QPointer<QObject> receiver;
        std::function<void(const QImage &)> done;
    };
    // Keyed by the full QUrl::toString(), so a test must insert the exact address the widget will
    // ask for.
    QHash<QString, QImage> immediate; // a memory-cache hit
    // Kept in the order asked. Taking one out moves the later ones down, so answering index 0
    // twice answers the two oldest requests in turn.
    QList<Pending> pending;
    // Counts hits and open requests alike, so it tells how often a widget asked and not how often
    // it was answered.
    int loads = 0;

    // A scripted hit calls done before load() returns, so a widget must cope with its callback
    // running inside its own call. Everything else waits in the list until answer() is called. The
    // integer argument plays no part in the script.
    void load(const QUrl &url, int, QObject *receiver, std::function<void(const QImage &)> done) override
    {
        ++loads;
        if (immediate.contains(url.toString())) {
            done(immediate.value(url.toString()));
            return;
        }
        pending.append({url, receiver, std::move(done)});
    }
    // The index must name an open request. A null QImage stands for a failed load, and a real one
    // for success.
    void answer(int index, const QImage &image)
    {
        // The entry leaves the list before its callback runs, so a callback that asks for another
        // image can append without disturbing this one.
        Pending p = pending.takeAt(index);
        // A receiver destroyed in the meantime gets no call, since its closure may refer to the
        // dead object.
        if (p.receiver)
            p.done(image);
    }
};

QImage solid(const QColor &c)
{
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// Delivers the event straight to the widget, synchronously, even if the local point lies outside
// it; that is how a drag or a release beyond the edge is played. The button is the one that
// changed and the buttons are those held afterwards: a release passes NoButton as the last
// argument, and a move passes NoButton as the third with the held button last.
void sendMouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, const QPoint &local, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(local), w->mapToGlobal(QPointF(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A widget filled with one colour from edge to edge, the way a row or an image
// would paint into the corners of a card.
class SolidPane : public QWidget {
public:
    using QWidget::QWidget;
    // Changing this does not repaint by itself. roundedClipRepaints relies on that to see which
    // parts were drawn again.
    QColor fill{0, 160, 80};

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), fill); }
};

// Far from the pane's green in each colour channel, so a corner that is not cut cannot pass for
// the background.
const QColor kClipBackground(250, 0, 250);

// A host in a colour no widget uses, with a solid pane clipped by the effect.
struct ClipScene {
    // The host owns the pane as its child, and the pane is the parent of its effect, so destroying
    // the scene needs no further cleanup.
    QWidget host;
    SolidPane *pane;
    explicit ClipScene(const QRect &paneGeometry, qreal radius)
    {
        // QRect::right() is left + width - 1, so a pane at x 20 and 160 wide gives 179 and a host
        // 209 wide. The margin leaves background on every side for the tests to sample.
        host.resize(paneGeometry.right() + 30, paneGeometry.bottom() + 30);
        host.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, kClipBackground);
        host.setPalette(palette);
        pane = new SolidPane(&host);
        pane->setGeometry(paneGeometry);
        pane->setGraphicsEffect(new RoundedClipEffect(radius, pane));
    }
    // Draws the host off screen at a chosen pixel ratio, which lets one test run cover ratios the
    // screen does not have.
    QImage render(qreal dpr)
    {
        // The size is rounded to whole device pixels: a 135 x 99 host at ratio 1.5 is 202.5 x
        // 148.5 and becomes 203 x 149. expected() must round the same way, or the two images could
        // not be compared.
        QImage image((QSizeF(host.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, painting uses logical coordinates while the buffer has device
        // pixels.
        image.setDevicePixelRatio(dpr);
        // White is neither the background nor the pane's colour, so anything the host leaves
        // unpainted shows up in the comparison.
        image.fill(Qt::white);
        host.render(&image);
        return image;
    }
    // The same scene drawn without any effect: the background, then the pane's
    // colour filled as a smooth rounded rectangle.
    QImage expected(qreal dpr, qreal radius) const
    {
        // Reads the host's size, the pane's geometry and its fill at the time of the call, so the
        // reference follows a resize or a new colour made by the test.
        QImage image((QSizeF(host.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(kClipBackground);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(pane->geometry()), radius, radius);
        p.fillPath(path, pane->fill);
        return image;
    }
};

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    // Both go to plain ARGB32 first: each pixel can then be read as one QRgb, and the colours are
    // compared without alpha multiplied in.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    // The bounds come from the first image alone, so the second must be at least as large. Callers
    // that cannot be sure compare the sizes first.
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
    }
    return worst;
}

// Maps a logical point to the device pixel that contains it. At ratio 1.5 the point (59, 8.5) is
// (88.5, 12.75) in device pixels, which is pixel (88, 12).
QColor pixelAt(const QImage &image, const QPointF &logical)
{
    const QPointF device = logical * image.devicePixelRatio();
    return image.pixelColor(int(std::floor(device.x())), int(std::floor(device.y())));
}

} // namespace

// QtTest runs the private slots as test functions, calling one with a matching _data function once
// for each of its rows. initTestCase runs before them all and cleanup after each run, so tests may
// leave the shared theme changed but must not count on what another test set.
class TstUiKitWidgets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void themeFollowsSettingAndDesktop();
    void compactButtonFaces_data();
    void compactButtonFaces();
    void compactButtonSize();
    void headerIconSquare();
    void heightReporter();
    void loadingDotsSize();
    void mediaBand_data();
    void mediaBand();
    void thumbnailStates();
    void thumbnailInvalidAddress();
    void bookmarkIconAddress_data();
    void bookmarkIconAddress();
    void workspaceCardShadow();
    void shadowUnderlayFollowsCard();
    void roundedClip_data();
    void roundedClip();
    void roundedClipRepaints();
    void middleClickClose();
    void resizeHandleDrag_data();
    void resizeHandleDrag();
    void resizeHandleCancelAndReset();
    void zeroTextInsets();
    void waterfallLayoutCache();
    void masonrySkeletonGrid();
    void frozenContainerClipsChild();
    void foldedRailCard();
    void scrollProbe();
    void scrollThumbReveals();
    void rowArrows();
    void rowArrowsFollowTheLanguage();

private:
    // Handed out by address as the shared stores, so a test that writes to these members changes
    // what the theme reads.
    MemoryUserSettings m_settings;
    // The two values are dark and reduced motion, in the order set() takes them. The suite starts
    // light with motion on.
    FixedAppearance m_appearance{false, false};
};

// Both stores must be in place before the reload, because that is when the theme reads its
// starting state from them.
void TstUiKitWidgets::initTestCase()
{
    UserSettings::setShared(&m_settings);
    Appearance::setShared(&m_appearance);
    Theme::shared().reload();
}

// Also runs after a failed test, which may have stopped halfway with an override in force. The
// overrides go first, then the stored theme and the desktop state return to their start, and the
// reload comes last so that the theme picks up the restored values.
void TstUiKitWidgets::cleanup()
{
    Theme::shared().setOverride(std::nullopt);
    Theme::shared().setReduceMotionOverride(std::nullopt);
    m_settings.remove(QStringLiteral("quorrel.theme"));
    m_appearance.set(false, false);
    Theme::shared().reload();
}

// Walks through who decides between light and dark. A stored "light" or "dark" beats the desktop,
// while a missing or unknown value leaves the choice to the desktop.
void TstUiKitWidgets::themeFollowsSettingAndDesktop()
{
    QSignalSpy changed(&Theme::shared(), &Theme::changed);
    QVERIFY(!Theme::shared().isDark());
    m_appearance.set(true, false); // the desktop turns dark: "system" follows at once
    QVERIFY(Theme::shared().isDark());
    // Exactly one signal for one switch; a second one would make every listener restyle twice.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(QApplication::palette().color(QPalette::Window), DS::bg().dark);
    m_settings.setValue(QStringLiteral("quorrel.theme"), QStringLiteral("light"));
    // Writing the setting is followed by a reload each time, unlike a change of the desktop
    // appearance above, which reached the theme without one.
    Theme::shared().reload();
    QVERIFY(!Theme::shared().isDark());
    // The desktop is still dark here, yet the theme stays light because the setting decides.
    // Reduced motion has no such setting in this test and follows the desktop regardless.
    m_appearance.set(true, true);
    QVERIFY(!Theme::shared().isDark());
    QVERIFY(Theme::shared().reduceMotion());
    m_settings.setValue(QStringLiteral("quorrel.theme"), QStringLiteral("dark"));
    Theme::shared().reload();
    QVERIFY(Theme::shared().isDark());
    m_settings.setValue(QStringLiteral("quorrel.theme"), QStringLiteral("sepia")); // unknown: the desktop decides
    m_appearance.set(false, false);
    Theme::shared().reload();
    QVERIFY(!Theme::shared().isDark());
    QCOMPARE(DS::ink().current(), DS::ink().light);
}

// The expected colours are the light variants, since the test asks for the faces with the last
// argument false.
void TstUiKitWidgets::compactButtonFaces_data()
{
    QTest::addColumn<CompactButton::Kind>("kind");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hovering");
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<qreal>("opacity");
    using K = CompactButton::Kind;
    // The two kinds show the disabled state differently: Primary swaps its colours and stays at
    // opacity 1.0, while Secondary keeps its normal colours and drops to 0.5.
    QTest::newRow("primary") << K::Primary << true << false << DS::onAction().light << DS::ink().light << 1.0;
    QTest::newRow("primary disabled keeps full opacity")
        << K::Primary << false << false << DS::tertiary().light << DS::surfaceMuted().light << 1.0;
    QTest::newRow("secondary") << K::Secondary << true << false << DS::secondary().light << DS::surface().light << 1.0;
    QTest::newRow("secondary hovered") << K::Secondary << true << true << DS::ink().light << DS::hover().light << 1.0;
    QTest::newRow("secondary disabled ignores hover")
        << K::Secondary << false << true << DS::secondary().light << DS::surface().light << 0.5;
}

// Colours and opacity come from static functions of the state, so the faces are checked without
// building or painting a button.
void TstUiKitWidgets::compactButtonFaces()
{
    QFETCH(CompactButton::Kind, kind);
    QFETCH(bool, enabled);
    QFETCH(bool, hovering);
    QFETCH(QColor, foreground);
    QFETCH(QColor, background);
    QFETCH(qreal, opacity);
    const auto c = CompactButton::colors(kind, enabled, hovering, false);
    QCOMPARE(c.foreground, foreground);
    QCOMPARE(c.background, background);
    QCOMPARE(CompactButton::opacity(kind, enabled), opacity);
}

void TstUiKitWidgets::compactButtonSize()
{
    CompactButton plain(CompactButton::Kind::Secondary, QStringLiteral("Apply"));
    // Measured with the font the button is expected to use, and rounded up. A change of the
    // button's font has to be repeated here or the widths drift apart.
    const int textW = qCeil(QFontMetricsF(DS::font(12, QFont::Medium)).horizontalAdvance(QStringLiteral("Apply")));
    QCOMPARE(plain.sizeHint().height(), 36);
    // No icon: the title alone, with no leading gap.
    QVERIFY(std::abs(plain.sizeHint().width() - (textW + 24)) <= 1);
    CompactButton withIcon(CompactButton::Kind::Primary, QStringLiteral("Apply"), AppIcon::Check);
    // The icon adds 15 + 8 = 23 to the plain width. One pixel of slack allows for different
    // rounding of the text width.
    QVERIFY(std::abs(withIcon.sizeHint().width() - (textW + 24 + 15 + 8)) <= 1);
    QSignalSpy clicked(&withIcon, &QAbstractButton::clicked);
    // The button is in no layout, so it needs a size before the click, which QTest sends to its
    // centre.
    withIcon.resize(withIcon.sizeHint());
    QTest::mouseClick(&withIcon, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(withIcon.cursor().shape(), Qt::PointingHandCursor);
    withIcon.setEnabled(false);
    // The pointing hand must go away with the enabled state, so that a dead button does not look
    // clickable.
    QCOMPARE(withIcon.cursor().shape(), Qt::ArrowCursor);
}

void TstUiKitWidgets::headerIconSquare()
{
    HeaderIconSquare square(AppIcon::Plus, HeaderIconSquare::Style::Primary);
    QCOMPARE(square.size(), QSize(36, 36));
    // Stays an arrow even though the square can be clicked, unlike CompactButton with its pointing
    // hand.
    QCOMPARE(square.cursor().shape(), Qt::ArrowCursor);
    // The arguments after the style are hovering and dark. With dark set, the Primary glyph takes
    // the dark background colour.
    const auto primary = HeaderIconSquare::look(HeaderIconSquare::Style::Primary, false, true);
    QCOMPARE(primary.glyphWeight, QFont::DemiBold); // the bold images
    QCOMPARE(primary.glyph, DS::bg().dark);
    const auto ghost = HeaderIconSquare::look(HeaderIconSquare::Style::Ghost, false, false);
    QVERIFY(!ghost.outline);
    QCOMPARE(ghost.glyph, DS::secondary().light);
    QCOMPARE(HeaderIconSquare::look(HeaderIconSquare::Style::Ghost, true, false).glyph, DS::ink().light);
    QCOMPARE(HeaderIconSquare::look(HeaderIconSquare::Style::Surface, true, false).plate, DS::hover().light);
    // The rounded corner is outside the hit shape.
    QSignalSpy clicked(&square, &QAbstractButton::clicked);
    // (1, 1) lies within the 36 x 36 bounds but in the cut corner, so a plain rectangular hit test
    // would wrongly count this click.
    QTest::mouseClick(&square, Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(clicked.size(), 0);
    QTest::mouseClick(&square, Qt::LeftButton, {}, QPoint(18, 18));
    QCOMPARE(clicked.size(), 1);
}

// The outer height is the inner 20 plus the margins 5 + 5, so 30 is expected. A report of 20 would
// mean the inner widget's height was taken for the outer one.
void TstUiKitWidgets::heightReporter()
{
    QWidget outer;
    auto *layout = new QVBoxLayout(&outer);
    layout->setContentsMargins(0, 5, 0, 5);
    auto *inner = new QWidget;
    inner->setFixedHeight(20);
    layout->addWidget(inner);
    // Starts at a value no height can have, so a report that never comes fails the comparison.
    int reported = -1;
    new HeightReporter(inner, [](int) {});
    new HeightReporter(&outer, [&reported](int h) { reported = h; });
    outer.resize(100, 30);
    // No events are processed between this call and the check, so the report must arrive by the
    // time show() returns.
    outer.show();
    QCOMPARE(reported, 30);
}

// The height is 5.6 for a width of 6, a ratio of 14/15, and is rounded up to whole pixels. A width
// of 30 gives 30 * 14 / 15 = 28 with nothing to round.
void TstUiKitWidgets::loadingDotsSize()
{
    LoadingDots dots(6);
    QCOMPARE(dots.size(), QSize(6, 6)); // 5.6 rounded up
    LoadingDots big(30);
    QCOMPARE(big.size(), QSize(30, 28));
}

// The height is the width divided by the aspect: 320 / (16/9) = 180. An aspect that is zero,
// negative, infinite or not a number counts as 1, so 100 wide is 100 high. The last row gives 2 /
// 4 = 0.5, which is raised to 1 so the content does not vanish.
void TstUiKitWidgets::mediaBand_data()
{
    QTest::addColumn<qreal>("aspect");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<qreal>("contentHeight");
    QTest::newRow("zero is square") << 0.0 << 100 << 100 << 100.0;
    QTest::newRow("negative is square") << -2.0 << 100 << 100 << 100.0;
    QTest::newRow("infinity is square") << qInf() << 100 << 100 << 100.0;
    QTest::newRow("nan is square") << qQNaN() << 100 << 100 << 100.0;
    QTest::newRow("16:9") << 16.0 / 9.0 << 320 << 180 << 180.0;
    QTest::newRow("aspect 4 at width 2: content at least 1") << 4.0 << 2 << 1 << 1.0;
}

// Checks the same rule three ways: what the band asks of a layout, the static calculation, and the
// size the content really gets.
void TstUiKitWidgets::mediaBand()
{
    QFETCH(qreal, aspect);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(qreal, contentHeight);
    auto *content = new QWidget;
    LibraryMediaBand band(aspect, content);
    QCOMPARE(band.heightForWidth(width), height);
    // The static function takes the width first and the aspect second; the constructor above
    // starts with the aspect.
    QCOMPARE(LibraryMediaBand::contentHeight(width, aspect), contentHeight);
    band.resize(width, band.heightForWidth(width));
    band.show();
    QCOMPARE(content->width(), width);
    // Widgets have whole-pixel sizes, so a fractional content height is rounded up rather than cut
    // short.
    QCOMPARE(content->height(), qCeil(contentHeight));
}

// Follows one view through failure, retry, cache hit and replaced address. The image source is
// declared before the view so that it is destroyed after it.
void TstUiKitWidgets::thumbnailStates()
{
    ScriptedImages images;
    ThumbnailImage view(AppIcon::ImageSquare);
    view.setSource(&images);
    view.resize(120, 80);
    QSignalSpy availability(&view, &ThumbnailImage::availabilityChanged);
    const QUrl a(QStringLiteral("https://cdn.example/a.png"));
    view.setUrl(a);
    QCOMPARE(view.state(), ThumbnailImage::State::Idle); // nothing loads before it is shown
    view.show();
    QCOMPARE(view.state(), ThumbnailImage::State::Loading);
    // The null image plays a failed load. It also empties the list, so the retry below is again at
    // index 0.
    images.answer(0, QImage());
    QCOMPARE(view.state(), ThumbnailImage::State::Failure);
    QCOMPARE(availability.size(), 1);
    QCOMPARE(availability.first().first().toBool(), false);

    // The same address after a failure loads again, and fails again: told again.
    view.setUrl(a);
    // Two loads for one address: the failure is not remembered as a final answer.
    QCOMPARE(images.loads, 2);
    images.answer(0, QImage());
    QCOMPARE(availability.size(), 2);

    // A memory-cache hit is shown at once, without a loading state.
    const QUrl b(QStringLiteral("https://cdn.example/b.png"));
    images.immediate.insert(b.toString(), solid(Qt::red));
    QSignalSpy states(&view, &ThumbnailImage::stateChanged);
    view.setUrl(b);
    QCOMPARE(view.state(), ThumbnailImage::State::Success);
    // One state change in all means the view went straight to Success; a brief Loading in between
    // would count as a second.
    QCOMPARE(states.size(), 1);
    // The same address in success loads nothing again.
    view.setUrl(b);
    // Twice for the first address and once for the second. Setting the shown address again added
    // nothing.
    QCOMPARE(images.loads, 3);

    // A late answer for an address that was replaced is dropped.
    const QUrl c(QStringLiteral("https://cdn.example/c.png"));
    const QUrl d(QStringLiteral("https://cdn.example/d.png"));
    view.setUrl(c);
    view.setUrl(d);
    // The view is still alive, so the script does deliver this image, and it is the view itself
    // that must notice the address no longer matches. Removing this request moves the newer one to
    // index 0.
    images.answer(0, solid(Qt::blue)); // c's
    QCOMPARE(view.state(), ThumbnailImage::State::Loading);
    images.answer(0, solid(Qt::green)); // d's
    QCOMPARE(view.state(), ThumbnailImage::State::Success);
    QCOMPARE(view.image().pixelColor(0, 0), QColor(Qt::green));
    // Still the two failures from the start: neither success since then sent this signal.
    QCOMPARE(availability.size(), 2);
}

// A refused address has two outcomes, depending on history: a view that never had an image stays
// Idle, while one that had a good image must not go on showing it under the new address.
void TstUiKitWidgets::thumbnailInvalidAddress()
{
    ScriptedImages images;
    // A new view with an address that is no remote image keeps its placeholder.
    ThumbnailImage fresh;
    fresh.setSource(&images);
    fresh.setUrl(QUrl(QStringLiteral("file:///tmp/a.png")));
    fresh.show();
    QCOMPARE(fresh.state(), ThumbnailImage::State::Idle);
    QCOMPARE(images.loads, 0);
    // One that showed another address goes to failure and tells its owner.
    ThumbnailImage used;
    used.setSource(&images);
    // An immediate hit brings this view to Success as soon as it is shown, which sets up the case
    // without an answer() call.
    images.immediate.insert(QStringLiteral("https://cdn.example/a.png"), solid(Qt::red));
    used.setUrl(QUrl(QStringLiteral("https://cdn.example/a.png")));
    used.show();
    // Created after the first image is up, so it counts just what the refused address causes.
    QSignalSpy availability(&used, &ThumbnailImage::availabilityChanged);
    used.setUrl(QUrl(QStringLiteral("ftp://cdn.example/a.png")));
    QCOMPARE(used.state(), ThumbnailImage::State::Failure);
    QCOMPARE(availability.size(), 1);
    // Site icons of the favicon service are no thumbnails either.
    QVERIFY(images.requestKey(QUrl(QStringLiteral("https://www.google.com/s2/favicons?domain=a.example&sz=32"))).isEmpty());
    // The same host with another path is accepted, so the rule must look at more than the host
    // name. An empty key means the address is not to be requested.
    QVERIFY(!images.requestKey(QUrl(QStringLiteral("https://www.google.com/images/a.png"))).isEmpty());
    // The fragment is dropped from the key, so addresses that differ after the # share one entry.
    QCOMPARE(images.requestKey(QUrl(QStringLiteral("https://cdn.example/a.png#x"))),
             QStringLiteral("https://cdn.example/a.png"));
}

// The order of choice is the page's own favicon, then the favicon service for the link's host,
// then nothing. For the service just the host is passed on: the path and query of "/a?b=1" do not
// appear in the expected address.
void TstUiKitWidgets::bookmarkIconAddress_data()
{
    QTest::addColumn<std::optional<QUrl>>("url");
    QTest::addColumn<std::optional<QUrl>>("favicon");
    QTest::addColumn<std::optional<QUrl>>("expected");
    using U = std::optional<QUrl>;
    const QUrl fav(QStringLiteral("https://site.example/favicon.ico"));
    QTest::newRow("favicon wins") << U(QUrl("https://news.example/a")) << U(fav) << U(fav);
    QTest::newRow("favicon without link") << U() << U(fav) << U(fav);
    QTest::newRow("service for the host") << U(QUrl("https://news.example/a?b=1")) << U()
                                          << U(QUrl("https://www.google.com/s2/favicons?domain=news.example&sz=32"));
    QTest::newRow("file address: none") << U(QUrl("file:///tmp/a.html")) << U() << U();
    QTest::newRow("neither: none") << U() << U() << U();
}

// Checks the static choice first, then that the widget acts on it with one request, or with none
// if there is no address.
void TstUiKitWidgets::bookmarkIconAddress()
{
    QFETCH(std::optional<QUrl>, url);
    QFETCH(std::optional<QUrl>, favicon);
    QFETCH(std::optional<QUrl>, expected);
    QCOMPARE(BookmarkSourceLine::iconAddress(url, favicon), expected);
    ScriptedImages images;
    BookmarkSourceLine line;
    line.setSource(&images);
    line.set(url, favicon, QStringLiteral("news.example"), std::nullopt);
    QCOMPARE(images.loads, expected ? 1 : 0);
    // The script has no immediate images and answers nothing here, so the icon is missing even in
    // the rows that made a request.
    QVERIFY(!line.hasSiteIcon());
    // No badge: no badge spacing either.
    const int plain = line.sizeHint().width();
    // The same line with a badge must grow by more than 8, so that both the badge and its spacing
    // are counted.
    line.set(url, favicon, QStringLiteral("news.example"), QStringLiteral("Saved"));
    QVERIFY(line.sizeHint().width() > plain + 8);
}

// The shadow depends on the card's own switch and on the theme; with the switch off it is empty in
// light and dark alike.
void TstUiKitWidgets::workspaceCardShadow()
{
    WorkspaceCard card(new QLabel(QStringLiteral("x")), 16, false, 16);
    // Dark comes last on purpose: the theme is still dark after the loop, and the first alpha
    // check below relies on it.
    for (bool dark : {false, true}) {
        Theme::shared().setOverride(dark);
        QVERIFY(card.shadow().isNone());
    }
    card.setShowsShadow(true);
    // Compared as whole percents, because a colour stores its alpha in integer steps and 0.35 does
    // not come back exactly.
    QCOMPARE(qRound(card.shadow().color.alphaF() * 100), 35); // dark
    Theme::shared().setOverride(false);
    QCOMPARE(qRound(card.shadow().color.alphaF() * 100), 6);
    QCOMPARE(card.shadow().radius, 14.0);
    QCOMPARE(card.shadow().y, 4.0);
    QCOMPARE(card.layout()->contentsMargins(), QMargins(16, 16, 16, 16));
    // The rounded clipping is a graphics effect, present from the start and removed when clipping
    // is turned off.
    QVERIFY(card.graphicsEffect());
    card.setClipsContent(false);
    QVERIFY(!card.graphicsEffect());
}

// The underlay is a widget of its own, so position, size and visibility have to be carried over
// from the card each time they change.
void TstUiKitWidgets::shadowUnderlayFollowsCard()
{
    QWidget host;
    host.resize(400, 400);
    auto *card = new WorkspaceCard(new QLabel(QStringLiteral("x")), 16, true, 16, &host);
    card->setGeometry(50, 60, 200, 100);
    host.show();
    ShadowUnderlay *underlay = card->shadowUnderlay();
    QVERIFY(underlay);
    QVERIFY(underlay->isVisible());
    QVERIFY(underlay->geometry().contains(card->geometry()));
    card->move(100, 120);
    // Equal centres mean the underlay reaches equally far on opposite sides. The moved card covers
    // x 100 to 299 and y 120 to 219, so both centres are (199, 169). This is read without
    // processing events, so the underlay must follow within the move itself.
    QCOMPARE(underlay->geometry().center(), card->geometry().center());
    card->hide();
    QVERIFY(!underlay->isVisible());
    // Switched off while the card is hidden. Showing the card again must respect that and not
    // simply bring the underlay back along with it.
    card->setShowsShadow(false);
    card->show();
    QVERIFY(!underlay->isVisible());
}

void TstUiKitWidgets::roundedClip_data()
{
    // In host coordinates. At ratio 1.5 the pane at (12, 8), 94 x 62 in size, becomes (18, 12) and
    // 141 x 93 device pixels. These whole numbers keep the straight edges sharp, which the exact
    // colour checks along them need.
    QTest::addColumn<QRect>("pane");
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<qreal>("dpr");
    QTest::newRow("card") << QRect(20, 30, 160, 90) << 22.0 << 1.0;
    QTest::newRow("card, two device pixels a point") << QRect(20, 30, 160, 90) << 22.0 << 2.0;
    // Placed on whole device pixels, as widgets are.
    QTest::newRow("image, odd ratio") << QRect(12, 8, 94, 62) << 12.0 << 1.5;
    // Narrower than two radii: the corners meet.
    QTest::newRow("corners meet") << QRect(20, 30, 30, 90) << 22.0 << 2.0;
}

// Inside each corner's curve the host shows through; along the edges, between
// the curves, and in the middle the pane's own colour is untouched.
void TstUiKitWidgets::roundedClip()
{
    QFETCH(QRect, pane);
    QFETCH(qreal, radius);
    QFETCH(qreal, dpr);
    ClipScene scene(pane, radius);
    scene.host.show();
    const QImage image = scene.render(dpr);
    const QColor fill = scene.pane->fill;
    // As a QRectF, right() and bottom() are the true edges: 20 + 160 = 180, where QRect would say
    // 179.
    const QRectF r(pane);
    // With radius 22 the corner's arc is centred at (22, 22). The point (1.5, 1.5) is 20.5 * 1.414
    // = 29 away from it, so it is cut. With radius 12 the distance is about 14.8.
    const qreal inset = 1.5; // well outside the curve
    const QPointF middle = r.center();
    QList<QPointF> inside{middle};
    if (r.width() > 2 * radius + 2) // the top and bottom have a straight part
        inside << QPointF(middle.x(), r.top() + 0.5) << QPointF(middle.x(), r.bottom() - 0.5);
    // A pane 90 high has 46 free between two curves of radius 22, so its sides are sampled. The 30
    // wide pane fails the matching test for the top and bottom, where the curves leave no straight
    // part.
    if (r.height() > 2 * radius + 2)
        inside << QPointF(r.left() + 0.5, middle.y()) << QPointF(r.right() - 0.5, middle.y());
    for (const QPointF &point : inside)
        QCOMPARE(pixelAt(image, point), fill);
    for (const QPointF &outside : {r.topLeft() - QPointF(1, 1), r.bottomRight() + QPointF(2, 2)})
        QCOMPARE(pixelAt(image, outside), kClipBackground);
    for (const QPointF &corner : {r.topLeft() + QPointF(inset, inset), r.topRight() + QPointF(-inset, inset),
                                  r.bottomLeft() + QPointF(inset, -inset),
                                  r.bottomRight() + QPointF(-inset, -inset)})
        QCOMPARE(pixelAt(image, corner), kClipBackground);
    // The smooth edge: every pixel within one step of a plain rounded fill.
    QCOMPARE(image.size(), scene.expected(dpr, radius).size());
    // The sizes are compared before this because largestDifference() walks both images by the
    // bounds of the first. Looking at every pixel also covers the smoothed edge, which the single
    // points above avoid.
    QVERIFY2(largestDifference(image, scene.expected(dpr, radius)) <= 2,
             qPrintable(QString::number(largestDifference(image, scene.expected(dpr, radius)))));
}

// What the window shows after repaints of part of the pane, of all of it, after
// a resize and a new radius: each drawn as a plain rounded fill would be.
void TstUiKitWidgets::roundedClipRepaints()
{
    // Unlike roundedClip, this reads the window itself, where earlier painting stays in place
    // between updates. Mistakes in partial repaints show up only there.
    ClipScene scene(QRect(20, 30, 160, 90), 22);
    scene.host.show();
    // The window must be exposed before it can be grabbed with its content.
    QVERIFY(QTest::qWaitForWindowExposed(&scene.host));
    // update() merely schedules a repaint, so the events are processed first; otherwise the grab
    // would show the previous state.
    auto window = [&] {
        QCoreApplication::processEvents();
        return scene.host.screen()->grabWindow(scene.host.winId()).toImage();
    };
    // Takes its pixel ratio from a fresh grab, so the reference fits whatever screen the test runs
    // on.
    auto expected = [&](qreal radius) { return scene.expected(window().devicePixelRatio(), radius); };
    QCOMPARE(largestDifference(window(), expected(22)) <= 2, true);

    // A part in the middle and a part across a corner repainted in a new colour:
    // only those parts change, the corner stays cut.
    scene.pane->fill = QColor(20, 40, 200);
    // Both are in the pane's coordinates, as update() takes them.
    const QRect middle(60, 30, 20, 20), corner(0, 0, 40, 40);
    scene.pane->update(middle);
    scene.pane->update(corner);
    QImage shown = window();
    // Turns pane coordinates into host coordinates: the centre of the middle part, (69, 39), is
    // read at (89, 69). pixelColor() counts device pixels, so these positions match at a screen
    // ratio of 1.
    const QPoint origin = scene.pane->pos();
    QCOMPARE(shown.pixelColor(origin + middle.center()), scene.pane->fill);
    // Inside the repainted corner part but beyond the curve, which ends at x 22, so the new colour
    // must reach the top edge here.
    QCOMPARE(shown.pixelColor(origin + QPoint(30, 1)), scene.pane->fill);
    QCOMPARE(shown.pixelColor(origin + QPoint(2, 2)), kClipBackground);
    // Outside both repainted parts, so the old colour must still be there.
    QCOMPARE(shown.pixelColor(origin + QPoint(100, 60)), QColor(0, 160, 80));
    // The opposite corner, which was not repainted: it must have stayed cut while the others
    // changed.
    QCOMPARE(shown.pixelColor(origin + QPoint(157, 87)), kClipBackground);

    // A full update replaces the rest of the old colour, so the whole window can be compared with
    // the reference again.
    scene.pane->update();
    QVERIFY(largestDifference(window(), expected(22)) <= 2);

    // The pane shrinks from 160 x 90 to 120 x 70. The strip it gives up must return to the
    // background, and the curves must move to the new corners.
    scene.pane->resize(120, 70);
    QVERIFY(largestDifference(window(), expected(22)) <= 2);

    // The cast holds because ClipScene installed this effect itself. No update() follows, so the
    // setter has to trigger the repaint.
    static_cast<RoundedClipEffect *>(scene.pane->graphicsEffect())->setCornerRadius(8);
    QVERIFY(largestDifference(window(), expected(8)) <= 2);
}

// The closer must react to a full middle click on its own widget and leave other buttons and other
// widgets alone. One counter runs through the whole test, so each later step shows that nothing
// was added to the first close.
void TstUiKitWidgets::middleClickClose()
{
    QWidget window;
    window.resize(300, 100);
    auto *tab = new QWidget(&window);
    tab->setGeometry(0, 0, 100, 100);
    auto *other = new QWidget(&window);
    other->setGeometry(150, 0, 100, 100);
    window.show();
    int closed = 0;
    new MiddleClickClose(tab, [&closed] { ++closed; });

    // Counts the presses that get as far as a widget's event filters. It returns false so that the
    // events carry on as if it were not there.
    struct Recorder : QObject {
        int presses = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::MouseButtonPress)
                ++presses;
            return false;
        }
    } tabRecorder, otherRecorder;
    // Installed after the closer was created. Qt runs the filter installed last first, so a closer
    // that was merely an earlier filter on the tab would act too late, and this recorder would
    // count the press.
    tab->installEventFilter(&tabRecorder);
    other->installEventFilter(&otherRecorder);

    // Press inside, release inside: closes, and the tab never sees the press.
    sendMouse(tab, QEvent::MouseButtonPress, Qt::MiddleButton, {50, 50}, Qt::MiddleButton);
    sendMouse(tab, QEvent::MouseButtonRelease, Qt::MiddleButton, {50, 50}, Qt::NoButton);
    QCOMPARE(closed, 1);
    QCOMPARE(tabRecorder.presses, 0);
    // Press inside, release outside: nothing closes, the release is swallowed too.
    sendMouse(tab, QEvent::MouseButtonPress, Qt::MiddleButton, {50, 50}, Qt::MiddleButton);
    // The point is local to the 100 wide tab, so x 250 is outside it even though the event is
    // delivered to the tab, as with a grabbed mouse.
    sendMouse(tab, QEvent::MouseButtonRelease, Qt::MiddleButton, {250, 50}, Qt::NoButton);
    QCOMPARE(closed, 1);
    // A press outside passes on untouched.
    sendMouse(other, QEvent::MouseButtonPress, Qt::MiddleButton, {50, 50}, Qt::MiddleButton);
    sendMouse(other, QEvent::MouseButtonRelease, Qt::MiddleButton, {50, 50}, Qt::NoButton);
    QCOMPARE(otherRecorder.presses, 1);
    QCOMPARE(closed, 1);
    // The left button is not ours.
    sendMouse(tab, QEvent::MouseButtonPress, Qt::LeftButton, {50, 50}, Qt::LeftButton);
    // The first press this recorder has counted: both middle presses were taken away before
    // reaching it.
    QCOMPARE(tabRecorder.presses, 1);
    // A hidden tab closes nothing.
    tab->hide();
    sendMouse(tab, QEvent::MouseButtonPress, Qt::MiddleButton, {50, 50}, Qt::MiddleButton);
    sendMouse(tab, QEvent::MouseButtonRelease, Qt::MiddleButton, {50, 50}, Qt::NoButton);
    QCOMPARE(closed, 1);
}

// Both rows start at width 300 and drag from x 3 to x -37, which is 40 to the left. The leading
// edge adds that distance (340) and the trailing edge subtracts it (260).
void TstUiKitWidgets::resizeHandleDrag_data()
{
    QTest::addColumn<PanelResizeEdge>("edge");
    QTest::addColumn<qreal>("expected");
    QTest::newRow("leading edge, 40 left: wider") << PanelResizeEdge::Leading << 340.0;
    QTest::newRow("trailing edge, 40 left: narrower") << PanelResizeEdge::Trailing << 260.0;
}

void TstUiKitWidgets::resizeHandleDrag()
{
    QFETCH(PanelResizeEdge, edge);
    QFETCH(qreal, expected);
    PanelResizeHandle handle(edge);
    handle.resize(6, 200);
    // The width a drag starts from. The handle reports new widths but has to be told the current
    // one.
    handle.setCurrentWidth(300);
    handle.show();
    QSignalSpy widths(&handle, &PanelResizeHandle::widthChanged);
    QSignalSpy finished(&handle, &PanelResizeHandle::finished);
    sendMouse(&handle, QEvent::MouseButtonPress, Qt::LeftButton, {3, 100}, Qt::LeftButton);
    QVERIFY(handle.dragging());
    // Ten to the left on its own would give 310 or 290. It must not be reported, since the next
    // move replaces it before the frame ends.
    sendMouse(&handle, QEvent::MouseMove, Qt::NoButton, {-7, 100}, Qt::LeftButton);
    sendMouse(&handle, QEvent::MouseMove, Qt::NoButton, {-37, 100}, Qt::LeftButton);
    // Ends the frame by hand, so the test does not depend on timing.
    handle.flushFrame();
    // Two moves within one frame: one width, the latest.
    QCOMPARE(widths.size(), 1);
    QCOMPARE(widths.last().first().toReal(), expected);
    // A frame with no new movement stays silent.
    handle.flushFrame();
    QCOMPARE(widths.size(), 1);
    // The release at the last reported width does not repeat it.
    sendMouse(&handle, QEvent::MouseButtonRelease, Qt::LeftButton, {-37, 100}, Qt::NoButton);
    QCOMPARE(widths.size(), 1);
    QCOMPARE(finished.size(), 1);
    // The flag is true for a drag that really changed the width; resizeHandleCancelAndReset has
    // the false cases.
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(!handle.dragging());
}

// Covers the ways a press can end without a new width. The width spy lives through all of them and
// is checked a last time at the end.
void TstUiKitWidgets::resizeHandleCancelAndReset()
{
    PanelResizeHandle handle(PanelResizeEdge::Trailing);
    handle.resize(6, 200);
    handle.setCurrentWidth(300);
    handle.show();
    QSignalSpy widths(&handle, &PanelResizeHandle::widthChanged);
    QSignalSpy finished(&handle, &PanelResizeHandle::finished);
    QSignalSpy reset(&handle, &PanelResizeHandle::resetRequested);

    // A click without movement: finished(false), no width.
    sendMouse(&handle, QEvent::MouseButtonPress, Qt::LeftButton, {3, 100}, Qt::LeftButton);
    sendMouse(&handle, QEvent::MouseButtonRelease, Qt::LeftButton, {3, 100}, Qt::NoButton);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.last().first().toBool(), false);
    QCOMPARE(widths.size(), 0);

    // Escape during a drag ends it uncommitted.
    sendMouse(&handle, QEvent::MouseButtonPress, Qt::LeftButton, {3, 100}, Qt::LeftButton);
    // This move is not flushed, so its width is still waiting when Escape arrives and must be
    // dropped, as the last check of the width spy shows.
    sendMouse(&handle, QEvent::MouseMove, Qt::NoButton, {23, 100}, Qt::LeftButton);
    QTest::keyClick(&handle, Qt::Key_Escape);
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.last().first().toBool(), false);
    QVERIFY(!handle.dragging());

    // A double click resets and leaves no drag running.
    sendMouse(&handle, QEvent::MouseButtonPress, Qt::LeftButton, {3, 100}, Qt::LeftButton);
    sendMouse(&handle, QEvent::MouseButtonRelease, Qt::LeftButton, {3, 100}, Qt::NoButton);
    sendMouse(&handle, QEvent::MouseButtonDblClick, Qt::LeftButton, {3, 100}, Qt::LeftButton);
    sendMouse(&handle, QEvent::MouseButtonRelease, Qt::LeftButton, {3, 100}, Qt::NoButton);
    QCOMPARE(reset.size(), 1);
    QVERIFY(!handle.dragging());
    QCOMPARE(widths.size(), 0);
}

// The text view is not a sibling of the probe but sits one level down inside a sibling, so the
// search must climb to the parent and then descend into its other children.
void TstUiKitWidgets::zeroTextInsets()
{
    QWidget editorHost;
    auto *layout = new QVBoxLayout(&editorHost);
    auto *wrapper = new QWidget;
    auto *wrapperLayout = new QVBoxLayout(wrapper);
    auto *edit = new QTextEdit;
    wrapperLayout->addWidget(edit);
    layout->addWidget(wrapper);
    auto *probe = new QWidget;
    layout->addWidget(probe);
    QCOMPARE(ZeroTextContainerInsets::firstTextView(&editorHost), edit);
    // Makes sure there is a margin to remove; without this the later zero would prove nothing.
    QVERIFY(edit->document()->documentMargin() > 0);
    QVERIFY(ZeroTextContainerInsets::normalize(probe));
    QCOMPARE(edit->document()->documentMargin(), 0.0);
    QCOMPARE(edit->frameShape(), QFrame::NoFrame);
    QWidget lonely;
    auto *lonelyProbe = new QWidget(&lonely);
    // With no text view around the probe the call reports false, so a caller can tell that nothing
    // was changed.
    QVERIFY(!ZeroTextContainerInsets::normalize(lonelyProbe));

    // The probe widget does it by itself, one turn after it is shown.
    QWidget sticker;
    auto *stickerLayout = new QVBoxLayout(&sticker);
    auto *plain = new QPlainTextEdit;
    stickerLayout->addWidget(plain);
    stickerLayout->addWidget(new ZeroTextContainerInsets::Probe);
    sticker.show();
    // Right after show() the margin is still there: the probe defers its work, and the event
    // processing below lets it run.
    QVERIFY(plain->document()->documentMargin() > 0);
    QCoreApplication::processEvents();
    QCOMPARE(plain->document()->documentMargin(), 0.0);
}

// At width 600 there are two columns of (600 - 12) / 2 = 294. The first two items start the
// columns (heights 100 and 50). The third goes under the second at 50 + 12 = 62 and ends at 112.
// The first column, ending at 100, is now shorter and takes the fourth at 112, ending at 192.
void TstUiKitWidgets::waterfallLayoutCache()
{
    QWidget grid;
    auto *layout = new GreedyWaterfallLayout(12, 280, 1, 5, &grid);
    const QList<int> heights{100, 50, 50, 80};
    QList<QWidget *> items;
    for (int h : heights) {
        auto *w = new QWidget;
        w->setFixedHeight(h);
        layout->addWidget(w);
        items.append(w);
    }
    layout->setGeometry(QRect(0, 0, 600, 400));
    // The shift by -294 makes this the rectangle (0, 112, 294, 80).
    QCOMPARE(items[3]->geometry(), QRect(294, 112, 294, 80).translated(-294, 0)); // column 0
    QCOMPARE(items[2]->geometry().topLeft(), QPoint(306, 62));
    // The height ends with the lowest item; no gap is added below it.
    QCOMPARE(layout->heightForWidth(600), 192);
    // Taken after the width 600 has been laid out, so the checks below count only further
    // measuring.
    const int measured = layout->measureCount();
    // Half a point keeps the placements; a full point measures again.
    layout->setGeometry(QRect(0, 0, 600, 400));
    QCOMPARE(layout->heightForWidth(600), 192);
    QCOMPARE(layout->measureCount(), measured);
    layout->setGeometry(QRect(0, 0, 601, 400));
    QCOMPARE(layout->measureCount(), measured + 1);
    // Adding an item measures again at the same width.
    layout->addWidget(new QWidget);
    layout->setGeometry(QRect(0, 0, 601, 400));
    QCOMPARE(layout->measureCount(), measured + 2);

    // An empty grid: height 0, nothing placed.
    QWidget empty;
    auto *none = new GreedyWaterfallLayout(12, 280, 1, 5, &empty);
    QCOMPARE(none->heightForWidth(900), 0);
    QCOMPARE(none->sizeHint(), QSize(0, 0));
}

// Three columns share 900 less two gaps of 12, so each is 292 wide and they start at 0, 304 and
// 608.
void TstUiKitWidgets::masonrySkeletonGrid()
{
    LibraryMasonrySkeleton grid(12);
    QCOMPARE(grid.cards().size(), 12);
    // The grid is not shown, so the layout gets its rectangle directly.
    grid.waterfall()->setGeometry(QRect(0, 0, 900, 2000));
    const QList<SkeletonLibraryCard *> cards = grid.cards();
    const qreal colW = (900 - 24) / 3.0;
    QCOMPARE(cards[0]->x(), 0);
    QCOMPARE(cards[1]->x(), qRound(colW + 12));
    QCOMPARE(cards[2]->x(), qRound(2 * (colW + 12)));
    // The fourth card (an image) goes under the shortest of the three first (the doc card).
    QCOMPARE(cards[3]->x(), cards[1]->x());
    QCOMPARE(cards[0]->kind(), QStringLiteral("link"));
    LibraryMasonrySkeleton empty(0);
    QCOMPARE(empty.cards().size(), 0);
}

// A frozen child keeps its width while the container changes size around it, and the pin decides
// which side is cut off.
void TstUiKitWidgets::frozenContainerClipsChild()
{
    auto *child = new QWidget;
    FrozenWidthContainer container(child);
    container.resize(300, 50);
    container.show();
    container.freeze(400, FrozenPin::Trailing);
    // Pinned to the trailing side, the child starts at 300 - 400 = -100, so its right edge meets
    // the container's and the left 100 are hidden. At 200 wide this becomes -200.
    QCOMPARE(child->geometry(), QRect(-100, 0, 400, 50));
    container.resize(200, 50);
    QCOMPARE(child->geometry(), QRect(-200, 0, 400, 50));
    // Without a width the child fills the container again, whatever pin is passed.
    container.freeze(std::nullopt, FrozenPin::Leading);
    QCOMPARE(child->geometry(), QRect(0, 0, 200, 50));
    // The child must not impose a minimum width, or a layout could not make the container narrower
    // than its frozen content.
    QCOMPARE(container.minimumSizeHint().width() <= 0, true);
}

// Folded, the card is 48 wide; expanded, it is 250. The new width is read directly after
// setExpanded(), so it must apply without waiting for events.
void TstUiKitWidgets::foldedRailCard()
{
    QWidget host;
    host.resize(400, 400);
    auto *card = new FoldedRailCard(false, &host);
    card->setExpandText(QStringLiteral("Expand panel"));
    host.show();
    QCOMPARE(card->width(), 48);
    // The search covers all descendants of the host, so a second underlay created anywhere below
    // it would be noticed.
    QCOMPARE(host.findChildren<ShadowUnderlay *>().size(), 1);
    card->setExpanded(true);
    QCOMPARE(card->width(), 250);
    QCOMPARE(card->restoreButton()->toolTip(), QStringLiteral("Expand panel"));
    QCOMPARE(card->restoreButton()->size(), QSize(32, 32));
    QCOMPARE(card->restoreButton()->x(), 8);
    QSignalSpy restore(card, &FoldedRailCard::restoreRequested);
    QTest::mouseClick(card->restoreButton(), Qt::LeftButton);
    QCOMPARE(restore.size(), 1);
    auto *tabs = new QLabel(QStringLiteral("tabs"));
    card->setRailTabs(tabs);
    // Handing over the tabs makes the card their parent, so they move and are destroyed with it.
    QCOMPARE(tabs->parentWidget(), card);
}

void TstUiKitWidgets::scrollProbe()
{
    // Outside a scroll area: nothing to report.
    int lonelyReports = 0;
    ScrollMetricsProbe lonely([&lonelyReports](qreal, qreal, qreal) { ++lonelyReports; });
    lonely.show();
    // Reports are delivered through the event loop, so it must run before the zero count means
    // anything.
    QCoreApplication::processEvents();
    QCOMPARE(lonelyReports, 0);

    QScrollArea area;
    area.resize(200, 200);
    auto *content = new QWidget;
    content->setFixedSize(180, 1000);
    QList<QList<qreal>> reports;
    // The closure receives the offset, the content height and the visible height, in that order.
    auto *probe = new ScrollMetricsProbe([&reports](qreal o, qreal c, qreal v) { reports.append({o, c, v}); }, content);
    probe->setGeometry(0, 0, 180, 1000);
    area.setWidget(content);
    area.show();
    QCoreApplication::processEvents();
    QVERIFY(probe->watched() == &area);
    QVERIFY(!reports.isEmpty());
    // Drops the reports from the first layout so that the count below covers the scrolling alone.
    reports.clear();
    // Ten changes in one turn: one report with the latest values.
    for (int i = 1; i <= 10; ++i)
        area.verticalScrollBar()->setValue(i * 10);
    QCoreApplication::processEvents();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first()[0], 100.0);
    QCOMPARE(reports.first()[1], 1000.0);
    // Taken from the viewport rather than the area's 200, because the frame takes some of the
    // height.
    QCOMPARE(reports.first()[2], qreal(area.viewport()->height()));
    // Without a closure it delivers nothing and does not fail.
    probe->setOnMetrics({});
    area.verticalScrollBar()->setValue(300);
    QCoreApplication::processEvents();
    QCOMPARE(reports.size(), 1);
}

// Drives the thumb by calling apply() with offset, content height and visible height, so each rule
// is tested without real scrolling.
void TstUiKitWidgets::scrollThumbReveals()
{
    Theme::shared().setReduceMotionOverride(true); // fades are jumps
    QWidget host;
    auto *area = new QScrollArea(&host);
    area->setGeometry(0, 0, 200, 400);
    auto *content = new QWidget;
    content->setFixedSize(180, 1000);
    area->setWidget(content);
    auto *thumb = new ScrollThumb(&host);
    thumb->setGeometry(190, 0, 7, 400);
    host.resize(200, 400);
    host.show();
    // The thumb is a sibling of the scroll area, not its child, so it has to find the area through
    // their common parent.
    QCOMPARE(thumb->watched(), area);
    thumb->apply(0, 1000, 400);
    QCOMPARE(thumb->revealCount(), 1); // the first scrollable layout reveals once
    QCOMPARE(thumb->opacity(), 1.0);
    thumb->apply(0.5, 1000, 400);
    QCOMPARE(thumb->revealCount(), 1);
    // Just 0.1 past the previous call but 0.6 past the offset of the first reveal. An offset of
    // 0.5 was too little, and a small step must not reset what has built up.
    thumb->apply(0.6, 1000, 400);
    QCOMPARE(thumb->revealCount(), 2);
    // Content half a point higher than the view counts as fitting, so a rounding difference does
    // not leave a thumb on screen.
    thumb->apply(0, 400.5, 400); // fits: hidden
    QCOMPARE(thumb->opacity(), 0.0);
    QVERIFY(!thumb->currentThumb());
    QCOMPARE(ScrollThumb::color(true), QColor::fromRgbF(240 / 255.f, 240 / 255.f, 238 / 255.f, 0.2f));
}

// With scroll bars and frame off, the viewport is the full 500 and the scroll range is 1200 - 500
// = 700. Reduced motion makes the nudges jump, so the new value can be read at once.
void TstUiKitWidgets::rowArrows()
{
    Theme::shared().setReduceMotionOverride(true);
    QScrollArea area;
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setFrameShape(QFrame::NoFrame);
    area.resize(500, 40);
    auto *content = new QWidget;
    content->setFixedSize(1200, 40);
    area.setWidget(content);
    area.show();
    auto *arrows = new ScrollRowArrows(&area, QStringLiteral("Scroll left"), QStringLiteral("Scroll right"));
    QVERIFY(arrows->overflow().end);
    // The argument picks the side: true is the start arrow, false the end arrow.
    QVERIFY(!arrows->arrowVisible(false)); // not hovered, not scrolled
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    // Sent to the area by hand, since there is no real pointer to enter it.
    QApplication::sendEvent(&area, &enter);
    QVERIFY(arrows->arrowVisible(false));
    QVERIFY(!arrows->arrowVisible(true));
    QVERIFY(arrows->arrow(false)->isVisible());
    QCOMPARE(arrows->arrow(false)->accessibleName(), QStringLiteral("Scroll right"));
    // Moves by 400, less than the 500 in view, so 100 of the old content stays visible. The second
    // nudge would reach 800 and stops at the end, 700, where the end arrow has nothing left to
    // offer.
    arrows->nudge(1);
    QCOMPARE(area.horizontalScrollBar()->value(), 400);
    arrows->nudge(1);
    QCOMPARE(area.horizontalScrollBar()->value(), 700);
    QVERIFY(arrows->arrowVisible(true));
    QVERIFY(!arrows->arrowVisible(false));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&area, &leave);
    // The nudges just before must not keep the arrow up once the pointer has left.
    QVERIFY(!arrows->arrowVisible(true));
    // Scrolling without the pointer shows the overflowing side's arrow.
    area.horizontalScrollBar()->setValue(300);
    QVERIFY(arrows->scrolling());
    // At 300 of 700 there is hidden content on both sides, so both arrows show.
    QVERIFY(arrows->arrowVisible(true) && arrows->arrowVisible(false));

    // Edge fade on the same row.
    auto *fade = new ScrollEdgeFade(&area, Qt::Horizontal, 24);
    QVERIFY(fade->state().start && fade->state().end);
    area.horizontalScrollBar()->setValue(0);
    QVERIFY(!fade->state().start && fade->state().end);
}

void TstUiKitWidgets::rowArrowsFollowTheLanguage()
{
    // A row built before a language switch (tabs already open) must name its
    // arrows in the new language afterwards.
    QScrollArea area;
    QString start = QStringLiteral("Scroll left");
    QString end = QStringLiteral("Scroll right");
    // The closures capture the strings by reference, so they return whatever the strings hold when
    // asked. Passing plain strings, as rowArrows does, would fix the names at construction.
    auto *arrows = new ScrollRowArrows(&area, [&] { return start; }, [&] { return end; });
    QCOMPARE(arrows->arrow(true)->accessibleName(), start);
    start = QStringLiteral("向左滚动");
    end = QStringLiteral("向右滚动");
    // The event goes to each arrow button itself, so this checks that both ask for their name
    // again, not just one.
    for (bool side : {true, false}) {
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(arrows->arrow(side), &change);
    }
    QCOMPARE(arrows->arrow(true)->accessibleName(), start);
    QCOMPARE(arrows->arrow(false)->accessibleName(), end);
}

// Supplies main() with the application object the widgets need. The generated file is included
// after the class because a Q_OBJECT class declared in a source file needs its meta-object code
// compiled along with it.
QTEST_MAIN(TstUiKitWidgets)
#include "tst_ui_kit_widgets.moc"
