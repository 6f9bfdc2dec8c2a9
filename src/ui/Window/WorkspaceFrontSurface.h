#pragma once

#include "Workspace/WorkspaceVM.h"

class QWidget;

// What the Later/Todo panel's delayed close asks of the window: a drop-down of the
// kit is open in its overlay, or a window-modal sheet is up. Drop-downs are child
// widgets of the window here, not windows, so the window's children are looked at.
WorkspaceVM::FrontSurfaceTest windowFrontSurfaceTest(QWidget *window);
