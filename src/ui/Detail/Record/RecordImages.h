#pragma once

#include <QImage>
#include <QObject>
#include <QUrl>
#include <QWidget>
#include <optional>

// One remote picture for a view that shows it large: idle, loading, success
// (with or without an image) or failure. Each view makes its own; the picture
// comes from the kit's thumbnail source and its caches.
class RecordImageLoader : public QObject {
    Q_OBJECT
public:
    enum class State { idle, loading, success, failure };
    Q_ENUM(State)
    using QObject::QObject;

    // A missing or invalid address fails; the same address again while not
    // failed loads nothing again.
    void load(const std::optional<QUrl> &url);
    State state() const { return m_state; }
    const QImage &image() const { return m_image; }

signals:
    void changed();

private:
    State m_state = State::idle;
    QImage m_image;
    QUrl m_url;
    quint64 m_generation = 0;
};

// The fitted size of a picture inside `bounds`, keeping width ÷ height (a
// height of 0 counts as 1).
QSizeF fittedImageSize(const QSizeF &image, const QSizeF &bounds);

// A picture at its own aspect ratio, as wide as its column; clickable.
class NaturalImageView : public QWidget {
    Q_OBJECT
public:
    explicit NaturalImageView(const QUrl &url, QWidget *parent = nullptr);
    RecordImageLoader &loader() { return m_loader; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    RecordImageLoader m_loader;
};
