#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>

class DocDocEditor;
class QPushButton;

// A picture of a document enlarged over the whole window: dark backdrop, the
// picture fitted inside a 32-point margin (the image icon while it loads or when
// it cannot be shown), a close button in the top trailing corner. Closing it in
// any way, Escape included, clears the editor's zoomed address.
class DocImageZoomSheet : public QDialog {
    Q_OBJECT
public:
    DocImageZoomSheet(DocDocEditor &editor, const QString &url, QWidget *window);

    enum class Phase { Loading, Loaded, Failed };
    Phase phase() const { return m_phase; }
    QPushButton *closeButton() const { return m_close; }
    // Opaque where no compositing manager blends the dimmed backdrop over the window.
    bool isPlain() const { return m_plain; }
    // Where the picture is drawn, fitted to its aspect ratio inside the margin.
    static QRectF pictureRect(const QSizeF &picture, const QRectF &area);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QPointer<DocDocEditor> m_editor;
    QImage m_image;
    Phase m_phase = Phase::Loading;
    QPushButton *m_close = nullptr;
    bool m_plain = false;
};

// Opens the sheet for every document editor (sets the editor's zoom hook).
void installDocImageZoom();
