#pragma once

#include "Documents/DocDocEditorModel.h"

#include <QFont>
#include <QTextDocument>
#include <QTextFormat>

// How block text lives in a QTextDocument and how it is read back into runs.
//
// A mention is one U+FFFC object character whose char format has the object
// type MentionObjectType and the item id in MentionItemIdProperty. Palette
// colours are carried by name (TextColorNameProperty for the text colour,
// HighlightNameProperty for the highlight) next to the brushes that show them,
// so reading back never has to match colours by value. Code is a fixed-pitch
// format (QTextCharFormat::setFontFixedPitch).
namespace DocBlockTypography {

enum : int {
    MentionObjectType = QTextFormat::UserObject + 1,
    MentionItemIdProperty = QTextFormat::UserProperty + 1,
    TextColorNameProperty = QTextFormat::UserProperty + 2,
    HighlightNameProperty = QTextFormat::UserProperty + 3,
};

// The body font of block text: 15 points, regular, proportional.
QFont bodyFont();
QTextCharFormat mentionFormat(const QString &itemId);

// The styled text back into runs: equally styled stretches become one run, a
// mention splits the text around it. Fixed-pitch text is code only when
// monoMeansCode is set.
DocInlineRuns runs(const QTextDocument &document, bool monoMeansCode);

} // namespace DocBlockTypography

// A text document that never loads a resource: HTML read into it cannot make it
// open local files (<img src="file:…">, style sheets) or anything remote.
class DocSafeHtmlDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
