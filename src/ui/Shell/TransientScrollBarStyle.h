#pragma once

#include <QProxyStyle>

// Scroll bars that show only while scrolling, unless the setting
// "AppleShowScrollBars" asks for them always.
class TransientScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    static bool transient();
};
