#pragma once

#include "Support/NativeJSONValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringView>

// The text inside one Markdown block (escapes, code spans, strong, emphasis,
// strike-through, links and images) to stored inline nodes. Never fails: what
// cannot be read as markup stays literal text.
namespace DocDocMarkdownInline {

struct Styles {
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool code = false;
};

QList<NativeJSONValue> nodes(const QString &text, Styles styles = {});
// The same as a JSON array, for the block importer.
QJsonArray nodeArray(QStringView text, Styles styles = {});
QJsonObject stylesObject(Styles styles);

} // namespace DocDocMarkdownInline
