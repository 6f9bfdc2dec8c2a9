#pragma once

#include "DesignSystem/EditCommands.h"
#include "CanvasDrag.h"
#include "CanvasInPlaceEditor.h"
#include "CanvasEditor/CanvasEditorVM.h"
#include "CanvasPainter.h"
#include "CanvasScene.h"
#include "CanvasViewport.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>

class CanvasNoteBar;

// The drawing surface of one canvas: an infinite plane with its own centre and zoom, painted by hand.
// Turns pointer, wheel, pinch and keyboard input into commands of the view model, edits text in
// place, keeps the note bar over the selection and takes library items dropped on it.
class CanvasSurface : public QWidget, public EditCommandTarget {
    Q_OBJECT
public:
    // The window's Edit commands on the canvas: its history, its clipboard, select all and delete.
    bool canPerformEditCommand(EditCommand command) const override;
    bool performEditCommand(EditCommand command) override;

    // Text creation and editing targets.
    struct EditTarget {
        QRectF world;
        QString text;
        double fontSize = 14;
        QFont::Weight weight = QFont::Normal;
        bool italic = false;
        bool underline = false;
        QColor textColor;
        std::optional<std::pair<QColor, QColor>> gradient;
        std::optional<QColor> background;
        double inset = 2;
        std::optional<QString> mode;
        int maxLength = 0;
        QString placeholder;
        bool selectAll = false;
    };

    // Sizes of the gestures, world units unless named view.
    static constexpr double kClickSlop = 4;
    static constexpr double kReconnectSlop = 4;   // view points
    static constexpr double kEndGrab = 10;        // view points
    static constexpr double kStrokeStep = 0.7;
    static constexpr double kNoteTitleBand = 34;
    static constexpr double kStrokeWidth = 4;
    static constexpr double kNudge = 1;
    static constexpr double kNudgeShift = 10;

    // The tool a key chooses: by the text it types, else by its code.
    static std::optional<CanvasEditorVM::Tool> toolForLetter(const QString &text, int key);

    explicit CanvasSurface(CanvasEditorVM *vm, QWidget *parent = nullptr);
    ~CanvasSurface() override;

    CanvasEditorVM *vm() const { return m_vm; }
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    const CanvasViewport &viewport() const { return m_viewport; }
    const CanvasScene &scene() const { return m_scene; }
    const CanvasDrag::Kind &activeDrag() const { return m_drag; }
    bool isSpaceDown() const { return m_spaceDown; }
    QPointF cursorWorld() const { return m_cursorWorld; }
    CanvasInPlaceEditor *editor() const { return m_editor; }
    const QString &editingID() const { return m_editingID; }
    bool dropHighlighted() const { return m_dropHighlighted; }
    CanvasNoteBar *noteBar();
    bool hasNoteBar() const { return m_noteBar != nullptr; }
    int paintCount() const { return m_paintCount; }

    // ---- Viewport ----
    void setCenter(QPointF center);
    void setZoom(double zoom, QPointF anchorView);
    void fitToContent();
    void fitSelection();
    QRectF screenRect(const CanvasRect &world) const { return m_viewport.screenRect(world); }

    // ---- In-place editing ----
    std::optional<EditTarget> editTarget(const QString &id, const std::optional<QString> &mode) const;
    void beginEditing(const QString &id, const std::optional<QString> &mode);
    void commitEditing();
    void positionEditor();

    // ---- Note bar ----
    void syncNoteBar();

    CanvasPaintState paintState() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void installHooks();
    void rebuildScene();
    void scheduleSync();
    void viewportChanged();
    void press(QPointF view, Qt::KeyboardModifiers modifiers, int clickCount);
    void drag(QPointF view);
    void release(QPointF view);
    void erase(QPointF world);
    void updateCursor();
    bool hoverChanged();
    void setDrag(CanvasDrag::Kind drag);
    void releaseSpace();
    bool handleLetterKey(QKeyEvent *event);
    CanvasCardInfo cardInfo(const QString &itemID) const;
    std::optional<CanvasEditorVM::TextTarget> textTarget() const;
    void setDropHighlighted(bool on);

    QPointer<CanvasEditorVM> m_vm;
    bool m_dark = false;
    CanvasViewport m_viewport;
    CanvasScene m_scene;
    // Item bodies kept between paints; a paint reads and fills it.
    mutable CanvasBodyCache m_bodies;
    CanvasDrag::Kind m_drag = CanvasDrag::None{};
    bool m_spaceDown = false;
    QPointF m_cursorWorld;
    QPointF m_cursorView;
    bool m_dropHighlighted = false;
    QPointer<CanvasInPlaceEditor> m_editor;
    QString m_editingID;
    std::optional<QRectF> m_editingWorldFrame;
    // A text just made with the text tool: empty, it is in no projection yet, and is edited from this rect.
    std::optional<std::pair<QString, CanvasRect>> m_newText;
    double m_editingInset = 0;
    CanvasNoteBar *m_noteBar = nullptr;
    CanvasWheelZoom m_wheelZoom;
    bool m_syncPending = false;
    bool m_needsFit = true;
    bool m_fitPosted = false;
    // The view the opening fit gave, while nothing has changed it: the panel holding the surface may still
    // be growing, and each new size fits again until the viewport or the content moves on.
    struct OpeningFit {
        QPointF center;
        double zoom = 1;
        std::optional<CanvasRect> bounds;
    };
    std::optional<OpeningFit> m_openingFit;
    void postOpeningFit();
    int m_paintCount = 0;
    // What a hover repaint depends on: the cursor, the hovered link handle and connector end.
    struct Hover {
        Qt::CursorShape cursor = Qt::ArrowCursor;
        int linkHandle = -1;
        int connectorEnd = -1;
        friend bool operator==(const Hover &, const Hover &) = default;
    } m_hover;
    mutable QHash<QString, CanvasCardInfo> m_cardInfos;
};
