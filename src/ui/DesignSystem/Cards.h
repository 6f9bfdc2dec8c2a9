#pragma once

#include "DS.h"
#include "Texts/AppIcon.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class RemoteImageSource;
class ShadowUnderlay;

// The card container: content padded on every side, on a background, clipped
// to a rounded rectangle, optionally casting the card shadow (0.06 light,
// 0.35 dark, radius 14, y 4).
class WorkspaceCard : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceCard(QWidget *content = nullptr, qreal cornerRadius = 16, bool showsShadow = true,
                           qreal contentPadding = 16, QWidget *parent = nullptr);

    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return m_radius; }
    void setShowsShadow(bool shows);
    bool showsShadow() const { return m_showsShadow; }
    void setContentPadding(qreal padding);
    // On by default: the content is cut at the rounded corners. The cut renders the
    // card off screen, which native views (a web page, a PDF page) do not take
    // part in: a card holding one turns it off.
    void setClipsContent(bool clips);
    void setBackground(const ThemedColor &color);
    // Any brush (a gradient) for the card's rectangle in the given scheme.
    void setBackgroundBrush(std::function<QBrush(const QRectF &rect, bool dark)> brush);

    // The shadow in effect (none when showsShadow is false).
    ShadowToken shadow() const;
    ShadowUnderlay *shadowUnderlay() const { return m_underlay; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void syncShadow();

    QPointer<QWidget> m_content;
    qreal m_radius;
    bool m_showsShadow;
    std::function<QBrush(const QRectF &, bool)> m_brush;
    ShadowUnderlay *m_underlay = nullptr;
};

// A strip locked to an aspect ratio (width ÷ height): as wide as it is laid
// out, width ÷ aspect high, the content framed to it and cut at its edges.
class LibraryMediaBand : public QWidget {
    Q_OBJECT
public:
    explicit LibraryMediaBand(qreal aspect, QWidget *content = nullptr, QWidget *parent = nullptr);

    void setAspect(qreal aspect);
    void setContent(QWidget *content);
    // `aspect` when positive and finite, else 1.
    static qreal effectiveAspect(qreal aspect);
    // The content's frame height at a width: width ÷ aspect, at least 1.
    static qreal contentHeight(qreal width, qreal aspect);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    qreal m_aspect;
    QPointer<QWidget> m_content;
};

// A remote preview image: a muted placeholder while loading, the image
// stretched to fill when it arrives, a muted plate with a 22 px fallback icon
// when none can be had. Not clipped: callers frame and clip it.
class ThumbnailImage : public QWidget {
    Q_OBJECT
public:
    enum class State { Idle, Loading, Success, Failure };
    Q_ENUM(State)

    explicit ThumbnailImage(AppIcon fallbackIcon = AppIcon::ImageSquare, QWidget *parent = nullptr);

    // Loads `url` when the view is shown (and at once when it is already visible);
    // the same address in a state other than failure loads nothing again.
    void setUrl(const QUrl &url);
    QUrl url() const { return m_url; }
    void setFallbackIcon(AppIcon icon);
    // Another source than RemoteImageSource::thumbnails() (tests).
    void setSource(RemoteImageSource *source);

    State state() const { return m_state; }
    QImage image() const { return m_image; }
    QString requestKey() const { return m_key; }

signals:
    // Only ever false: told on each change to failure, so callers can drop a broken preview.
    void availabilityChanged(bool available);
    void stateChanged(ThumbnailImage::State state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void setState(State state);
    RemoteImageSource *source() const;

    QUrl m_url;
    AppIcon m_fallback;
    RemoteImageSource *m_source = nullptr;
    State m_state = State::Idle;
    QImage m_image;
    QString m_key;
    quint64 m_generation = 0;
};

// The source line of a saved link: a 16 px site icon, the source text cut at
// its tail, and an optional green badge.
class BookmarkSourceLine : public QWidget {
    Q_OBJECT
public:
    explicit BookmarkSourceLine(QWidget *parent = nullptr);

    void set(const std::optional<QUrl> &url, const std::optional<QUrl> &faviconUrl, const QString &source,
             const std::optional<QString> &badge);

    // The site icon's address: the known favicon, else the favicon service's
    // address for the link's host, else none.
    static std::optional<QUrl> iconAddress(const std::optional<QUrl> &url, const std::optional<QUrl> &faviconUrl);
    // Scheme and host of the public favicon service (path /s2/favicons).
    static void setFaviconService(const QUrl &base);
    static QUrl faviconService();

    bool hasSiteIcon() const { return !m_icon.isNull(); }
    std::optional<QUrl> iconUrl() const { return m_iconUrl; }
    void setSource(RemoteImageSource *source);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void loadIcon();

    std::optional<QUrl> m_iconUrl;
    QString m_source;
    std::optional<QString> m_badge;
    QImage m_icon;
    RemoteImageSource *m_imageSource = nullptr;
    quint64 m_generation = 0;
};

// The empty-state picture: the "NoData" artwork drawn as a template (DS.surface
// over a muted circle in the dark scheme, DS.ink at 0.18 in the light scheme),
// nudged left and up to look centred. The widget is 1.32 × size square so the
// dark circle is not cut.
class NoDataArtwork : public QWidget {
    Q_OBJECT
public:
    explicit NoDataArtwork(qreal size = 120, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
};
