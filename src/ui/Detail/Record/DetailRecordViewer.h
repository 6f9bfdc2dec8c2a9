#pragma once

#include "Workspace/WorkspaceRecord.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <vector>

class WorkspaceVM;
class KitButton;
class QLabel;
class QVBoxLayout;

// The read-only viewer of a record tab: a thumbnail or the full picture, the
// item's text, its note, a card for its web link and a small metadata grid.
// The widgets are built once per record and changed in place: a section whose
// content is unchanged keeps its widget, so a store change neither scrolls the
// viewer back nor takes the focus. Texts are shown as stored, never read as
// Markdown or HTML.
class DetailRecordViewer : public QScrollArea {
    Q_OBJECT
public:
    DetailRecordViewer(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent = nullptr);

    void setRecord(const WorkspaceRecord &record);
    const WorkspaceRecord &record() const { return m_record; }

    // For tests: the items shown, by object name ("editButton", "laterThumbnail", "fullPicture",
    // "linkThumbnail", "bodyText", "note", "trashTitle", "linkCard", "metaGrid").
    QStringList shownItems() const;
    // The lines of the item text, as shown.
    QStringList bodyLines() const;
    KitButton *linkCard() const { return m_linkCard; }
    QWidget *fullPicture() const { return m_fullPicture; }
    // The grid's three values.
    QStringList metaValues() const { return m_metaValues; }

signals:
    // The saved image's picture was pressed.
    void imagePressed();

private:
    struct Section {
        QString name;
        QString key; // what the widget shows; a null key: the section is absent
        QPointer<QWidget> widget;
    };
    void apply();
    // Keeps the section's widget at `position` when its key is unchanged, else
    // replaces or removes it.
    void place(int &position, const QString &name, const QString &key, const std::function<QWidget *()> &make);
    void openLink(const QString &address);

    WorkspaceVM &m_vm;
    WorkspaceRecord m_record;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QPointer<KitButton> m_linkCard;
    QPointer<QWidget> m_fullPicture;
    QStringList m_metaValues;
    std::vector<Section> m_sections;
    QPointer<QLabel> m_metaCaptions[3];
    QPointer<QLabel> m_metaLabels[3];
};
