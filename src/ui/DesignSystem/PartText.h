#pragma once

#include "DesignSystem/GeneratedColors.h"

#include <QFont>
#include <QWidget>

// One line of plain text, cut at its tail when short of room, painted in a
// themed colour at paint time so a theme change needs no connection. Text from
// the backend goes through here: nothing is ever read as markup.
class PartText : public QWidget {
    Q_OBJECT
public:
    PartText(const QFont &font, const ThemedColor &color, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setFont(const QFont &font);
    void setColor(const ThemedColor &color);
    // A tooltip with the whole text, for titles that may be cut.
    void setToolTipFollowsText(bool on);
    // The widest the line asks for; 0 for none.
    void setMaximumTextWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
    ThemedColor m_color;
    bool m_toolTip = false;
    int m_maxWidth = 0;
};
