#pragma once

#include <QTextEdit>

// The document's title: plain text on one paragraph that wraps at the field's
// width and grows with it, so a long title stays whole in view instead of
// scrolling sideways. Return never breaks it (the view sends the keyboard on
// into the first block); a line break arriving any other way (a paste, an input
// method) becomes a space, so the stored title keeps its one-line shape.
class DocTitleField : public QTextEdit {
    Q_OBJECT
public:
    explicit DocTitleField(QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    // Shows a title set from outside; emits no textEdited.
    void setText(const QString &text);
    int cursorPosition() const { return textCursor().position(); }
    void setCursorPosition(int position);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user changed the text (typing, paste, undo inside the field).
    void textEdited(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void keepOneLine();

    bool m_settingText = false;
    int m_lastHeight = -1;
};
