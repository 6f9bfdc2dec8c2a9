#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

class QPushButton;

// The body of an image block: the picture fitted to the row (or to its stored
// width), a muted box while it loads, the failure icon when it cannot be had,
// and two buttons to add one while the block has none.
class DocImageBlockView : public QWidget {
    Q_OBJECT
public:
    enum class Phase { Placeholder, Loading, Loaded, Failed };

    explicit DocImageBlockView(QWidget *parent = nullptr);

    // Loads again only when the address changed.
    void setImage(const QString &url, std::optional<double> previewWidth);
    Phase phase() const { return m_phase; }
    const QImage &picture() const { return m_picture; }
    // The body's height at a width, for the row's layout.
    int heightFor(int width) const;
    // Where the picture is drawn inside the view: at the leading edge, so a
    // resize moves only its trailing edge, which the handle follows.
    QRect pictureRect() const;

    // Resizing by the handle at the picture's trailing edge. The smallest width
    // a resize gives; wider than the row it never goes.
    static constexpr qreal minResizeWidth = 160;
    // The width a resize starts from: the stored width when it counts, else the
    // width the picture now takes.
    static qreal resizeStartWidth(std::optional<double> previewWidth, qreal naturalWidth);
    // The width for a drag `translation` points from `startWidth`, kept between
    // 160 and the larger of `upperBound` and 160.
    static qreal clampedDragWidth(qreal startWidth, qreal translation, qreal upperBound);
    // The live width while the handle is dragged; none at all other times.
    void setDragWidth(std::optional<qreal> width);
    std::optional<qreal> dragWidth() const { return m_dragWidth; }
    // The width the picture occupies now (0 until it has loaded).
    qreal naturalWidth() const { return pictureRect().width(); }

signals:
    void chooseFileRequested();
    void urlRequested();
    void zoomRequested(const QString &url);
    void heightChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setPhase(Phase phase);

    QString m_url;
    std::optional<double> m_previewWidth;
    std::optional<qreal> m_dragWidth;
    QImage m_picture;
    Phase m_phase = Phase::Placeholder;
    QPushButton *m_choose;
    QPushButton *m_byUrl;
    int m_loadToken = 0;
    bool m_started = false;
};

// The resize handle at a picture's trailing edge: a small capsule whose hit
// area reaches 8 px beyond it on every side. It reports the horizontal
// movement since the press once the pointer has moved at least 1 px.
class DocImageResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int barWidth = 3;
    static constexpr int barHeight = 26;
    static constexpr int hitMargin = 8;
    // How far the bar reaches past the picture's trailing edge.
    static constexpr int outset = 6;

    explicit DocImageResizeHandle(QWidget *parent = nullptr);
    bool isDragging() const { return m_dragging; }
    // The handle's geometry for a picture rectangle (both in the parent's coordinates).
    static QRect placeFor(const QRect &picture);

signals:
    void resizeMoved(qreal translation);
    void resizeFinished(qreal translation);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<qreal> m_pressX;
    bool m_dragging = false;
};
