/*
 * Doubles ampersands for Qt labels and collapses them again for display, so "A & B" becomes "A &&
 * B" and reads back as it was.
 */
#include "ButtonLabel.h"

QString buttonLabel(const QString &plain)
{
    QString label = plain;
    return label.replace(u'&', QStringLiteral("&&"));
}

QString shownButtonText(const QString &label)
{
    if (!label.contains(u'&'))
        return label;
    QString shown;
    shown.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label.at(i) == u'&') {
            // Skipping the second half keeps "&&&&" as two characters.
            if (i + 1 < label.size() && label.at(i + 1) == u'&')
                shown.append(u'&'), ++i;
            continue;
        }
        shown.append(label.at(i));
    }
    return shown;
}
