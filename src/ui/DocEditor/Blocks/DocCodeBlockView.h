#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class CancellationToken;
class DocBlockTextView;
class KitButton;
class ProductDropdown;
class QLabel;

// The dark panel of a code block: the block's text view inside, and while the
// row is hovered a chrome in the top trailing corner with a "copied" note, the
// language choice and a copy button.
class DocCodeBlockView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 16;
    static constexpr int kMinTextHeight = 40;

    explicit DocCodeBlockView(DocBlockTextView *text, QWidget *parent = nullptr);
    ~DocCodeBlockView() override;

    DocBlockTextView *textView() const { return m_text; }
    void setLanguage(const QString &language);
    void setCode(const QString &code) { m_code = code; }
    // The text area's height: the reported text height, at least 40.
    void setTextHeight(qreal height);
    int panelHeight() const;
    void setHovering(bool hovering);
    bool isCopied() const { return m_copied; }
    bool chromeVisible() const;
    ProductDropdown *languageDropdown() const { return m_language; }
    KitButton *copyButton() const { return m_copy; }

    // The label's text: the catalog's entry, else the built-in English or Chinese.
    static QString copiedText();
    static QString copyCodeText();

signals:
    void languageChosen(const QString &id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void copy();
    void layoutChildren();
    void rebuildLanguages();

    DocBlockTextView *m_text;
    QWidget *m_chrome;
    QLabel *m_copiedLabel;
    ProductDropdown *m_language;
    QLabel *m_languageLabel;
    KitButton *m_copy;
    QString m_languageWord;
    QString m_code;
    qreal m_textHeight = kMinTextHeight;
    bool m_hovering = false;
    bool m_copied = false;
};
