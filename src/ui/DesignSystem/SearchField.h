#pragma once

#include <QWidget>

class QLineEdit;
class SearchClearButton;

// The kit's single-line search box: magnifier, borderless text field and a
// clear button on a rounded, bordered surface. The focus ring lies 4 px
// outside the field, so the widget keeps a 4 px margin for it: the field
// proper is fieldRect().
class ProductSearchField : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    static constexpr int kRingMargin = 4;
    static constexpr int kMinWidth = 64;
    static constexpr int kMaxWidth = 480;
    static constexpr int kMinHeight = 36;

    ProductSearchField(const QString &title, const QString &clearLabel, QWidget *parent = nullptr);
    // The placeholder and the clear button's name, again (a language switch).
    void setTitles(const QString &title, const QString &clearLabel);

    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }
    QWidget *clearButton() const;
    QRect fieldRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    QLineEdit *m_edit;
    SearchClearButton *m_clear;
};
