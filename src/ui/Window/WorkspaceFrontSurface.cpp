/*
 * Builds a test that tells whether a visible dropdown overlay, as a direct child, or a visible
 * modal dialog, at any depth, stands in front of a window.
 */
#include "WorkspaceFrontSurface.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

WorkspaceVM::FrontSurfaceTest windowFrontSurfaceTest(QWidget *window)
{
    // The guarded pointer lets the test outlive the window; it then answers false.
    return [window = QPointer<QWidget>(window)] {
        if (!window)
            return false;
        const auto overlays = window->findChildren<QWidget *>(QStringLiteral("DropdownOverlay"), Qt::FindDirectChildrenOnly);
        for (const QWidget *overlay : overlays)
            if (overlay->isVisible())
                return true;
        const auto dialogs = window->findChildren<QDialog *>();
        for (const QDialog *dialog : dialogs)
            if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
                return true;
        return false;
    };
}
