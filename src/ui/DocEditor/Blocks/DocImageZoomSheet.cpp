/*
 * Opens a frameless, window-modal sheet over the editor's window and shows one picture fitted
 * inside it. The constructor sets up backdrop and close button, then starts the load, whose
 * callback stores the image and phase and asks for a repaint. Closing passes through QDialog's
 * finished signal, which resets the editor's zoom state, and the sheet then deletes itself.
 * installDocImageZoom connects all this to the editors through a shared hook, so it must run
 * before a zoom can open the sheet.
 */
#include "DocImageZoomSheet.h"

#include "DocImageSource.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/WindowSystem.h"
#include "DocEditor/DocDocEditor.h"
#include "DocEditor/DocEditorHooks.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QPainter>
#include <QPushButton>

namespace {
constexpr qreal kMargin = 32;
constexpr int kButtonPad = 16;
constexpr int kButtonSide = 16 + 2 * 8;
}

DocImageZoomSheet::DocImageZoomSheet(DocDocEditor &editor, const QString &url, QWidget *window)
    : QDialog(window, Qt::FramelessWindowHint), m_editor(&editor)
{
    setObjectName(QStringLiteral("docImageZoomSheet"));
    setWindowModality(Qt::WindowModal);
    // The sheet owns itself: the hook creates it with new and keeps no pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    m_plain = !WindowSystem::composites();
    if (!m_plain)
        setAttribute(Qt::WA_TranslucentBackground);
    // A dialog is placed in screen coordinates, so the window's origin is mapped before its size
    // is used.
    if (window) setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));

    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("docImageZoomClose"));
    m_close->setFlat(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFixedSize(kButtonSide, kButtonSide);
    m_close->setAccessibleName(WorkspaceCopy::t(L::close, NativeLocalization::currentLanguage()));
    m_close->setIcon(QIcon(QPixmap::fromImage(
        IconRenderer::tinted(IconRenderer::templateImage(AppIcon::Close, 16, false), Qt::white))));
    m_close->setIconSize(QSize(16, 16));
    m_close->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(255,255,255,36); border: none; border-radius: 12px; }"));
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // Escape rejects the dialog already; every way of closing clears the zoomed address.
    connect(this, &QDialog::finished, this, [this] {
        // The guarded pointer turns null if the editor is destroyed while the sheet is open.
        if (m_editor) m_editor->setImageZoom(std::nullopt);
    });

    QPointer<DocImageZoomSheet> self(this);
    // Started last because a refused address calls back before load() returns; the sheet then
    // opens already in the Failed phase.
    DocImageSource::load(url, this, [self](const QImage &image) {
        if (!self) return;
        self->m_image = image;
        self->m_phase = image.isNull() ? Phase::Failed : Phase::Loaded;
        self->update();
    });
}

// Small pictures are enlarged as well as large ones reduced. In an area of 1000 x 800 the inner
// part is 936 x 736, so a 1600 x 800 picture becomes 936 x 468 at 32, 166. An empty picture, or an
// area with no room inside the margins, gives an empty rectangle.
QRectF DocImageZoomSheet::pictureRect(const QSizeF &picture, const QRectF &area)
{
    const QRectF inner = area.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (picture.isEmpty() || inner.isEmpty()) return {};
    const QSizeF fitted = picture.scaled(inner.size(), Qt::KeepAspectRatio);
    return QRectF(inner.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

void DocImageZoomSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Without a compositor nothing shows through: the backdrop is the dimmed colour, whole.
    p.fillRect(rect(), QColor(0, 0, 0, m_plain ? 255 : int(0.82 * 255)));
    if (m_phase == Phase::Loaded) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(pictureRect(m_image.size(), rect()), m_image);
        return;
    }
    // Loading and Failed look the same here: the icon in the middle.
    IconRenderer::paint(p, QRectF(rect().center() - QPointF(12, 12), QSizeF(24, 24)), AppIcon::Image, 24,
                        DS::tertiary().current());
}

void DocImageZoomSheet::resizeEvent(QResizeEvent *)
{
    // Keeps the button in the top right corner: at width 1000 its left edge is 1000 - 16 - 32 =
    // 952.
    m_close->move(width() - kButtonPad - kButtonSide, kButtonPad);
}

void installDocImageZoom()
{
    docEditorHooks().openImageZoom = [](DocDocEditor &editor, const QString &url, QWidget *window) {
        auto *sheet = new DocImageZoomSheet(editor, url, window);
        // Returns at once instead of running a nested event loop, so the editor's call is not held
        // up while the sheet is open.
        sheet->open();
    };
}
