#pragma once

#include "RecordImages.h"
#include "Texts/AppIcon.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class KitButton;
class LoadingDots;

// A large picture on a dark ground with a column of square or round buttons
// just beside its trailing edge: close at the top, the rest at the bottom.
// While the picture loads only the dots show; without one, only the fallback.
// Shared by the image preview sheet and the lightbox, which differ in their
// measures (`Style`).
class ImageStage : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QColor ground;          // painted over the whole stage
        int inset = 0;          // around the picture, every side
        int sideRoom = 0;       // extra free space left and right of the picture
        int buttonSize = 34;    // square frame of each button
        qreal iconSize = 16;
        bool roundButtons = true;
        qreal buttonRadius = 8; // square buttons
        int columnShift = 46;   // the column's leading edge from the picture's trailing edge, minus its width
        bool fallbackTile = false; // the lightbox's muted tile under the fallback icon
    };
    struct Action {
        AppIcon icon;
        QString label;
        std::function<void()> run;
    };

    ImageStage(Style style, Action close, QList<Action> bottom, QWidget *parent = nullptr);

    RecordImageLoader &loader() { return m_loader; }
    // No address: the fallback shows at once, no dots.
    void load(const std::optional<QUrl> &url);

    // Where the picture is drawn; empty when there is none.
    QRectF pictureRect() const;
    QList<KitButton *> buttons() const { return m_buttons; }
    bool showsDots() const;
    bool showsFallback() const;

signals:
    void pictureClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void relayout();

    Style m_style;
    RecordImageLoader m_loader;
    bool m_hasAddress = false;
    QList<KitButton *> m_buttons;
    LoadingDots *m_dots = nullptr;
};
