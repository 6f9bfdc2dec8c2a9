#pragma once

#include <QWidget>
#include <functional>

class DocDocEditor;

// The layers other parts of the editor put over it. Each hook is called once
// when an editor view is made, with the overlay layer (a child covering the
// editor view, in the coordinates of its row frames) as parent; the widget it
// returns watches the editor and shows or hides itself. A hook left empty adds
// nothing.
struct DocEditorHooks {
    using Overlay = std::function<QWidget *(DocDocEditor &editor, QWidget *overlayParent)>;

    Overlay menuList;      // the slash and mention menu (placed with DocDocEditor::menuPlacement)
    Overlay formatToolbar; // the inline format toolbar over formatSelection
    Overlay agentPanel;    // the writing assistant's panel
    Overlay dragPreview;   // the floating image of a dragged block
    // The heading outline beside the block list; `scrollTo` scrolls a block into view.
    std::function<QWidget *(DocDocEditor &editor, std::function<void(const QUuid &)> scrollTo, QWidget *parent)>
        outline;
    // The sheet showing an image enlarged (opened while imageZoom is set).
    std::function<void(DocDocEditor &editor, const QString &url, QWidget *window)> openImageZoom;
};

DocEditorHooks &docEditorHooks();
