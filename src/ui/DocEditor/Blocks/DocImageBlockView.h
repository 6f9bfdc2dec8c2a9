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
    // Where the picture is drawn inside the view.
    QRect pictureRect() const;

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
    QImage m_picture;
    Phase m_phase = Phase::Placeholder;
    QPushButton *m_choose;
    QPushButton *m_byUrl;
    int m_loadToken = 0;
    bool m_started = false;
};
