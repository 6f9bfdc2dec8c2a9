#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>

class UnsavedWork;

// A sheet's typed but not yet confirmed change, reported to the unsaved-work
// registry like an editor's: it waits from the first keystroke, leaving presses
// the sheet's own Save for it and waits for the answer, and it stops waiting once
// saved or once the user closed the sheet without saving. Nothing of a sheet
// goes to a recovery file.
class SheetUnsaved : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> edited;   // the fields differ from what the sheet started with
        std::function<QString()> title; // the line the unsaved list shows
        // The sheet's Save; false when it could not start (an empty name).
        std::function<bool()> save;
    };
    SheetUnsaved(UnsavedWork &unsaved, QUuid id, Hooks hooks, QObject *parent);
    ~SheetUnsaved() override;

    // A field changed.
    void refresh();
    // The sheet's Save started, and how it ended.
    void saveStarted();
    void saveEnded(bool saved);
    // The sheet closed: whatever was in it no longer waits.
    void finished();

private:
    QPointer<UnsavedWork> m_unsaved;
    QUuid m_id;
    Hooks m_hooks;
};
