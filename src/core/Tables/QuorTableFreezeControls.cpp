// Row heights from cell content, measured the way the grid draws its cells.
#include "QuorTableDoc.h"

#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>
#include <QTextOption>
#include <QUrl>
#include <cmath>

namespace QuorTableDoc {

namespace {

constexpr double kTextPadding = 24;
constexpr double kLinkRoom = 28;
constexpr double kVerticalPadding = 16;
constexpr double kImageRow = 112;

QFont cellFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    return font;
}

double measuredHeight(const QString &text, double wrapWidth)
{
    // The layout breaks lines only at U+2028; cell texts carry their own line feeds.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    for (QChar c : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::ParagraphSeparator), QChar(0x0B), QChar(0x0C), QChar(0x85)})
        lines.replace(c, QChar::LineSeparator);
    QTextLayout layout(lines, cellFont());
    QTextOption option;
    // Between words, a word wider than the column alone at its edge: the cell's editor and
    // its drawing break lines so.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(wrapWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return layout.boundingRect().height();
}

bool isHttpsLink(const QString &text)
{
    if (!text.startsWith(u"https://"))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

} // namespace

double contentRowHeight(const QJsonObject &record, const QList<QJsonObject> &fields, const QList<double> &widths)
{
    double h = recordHeight(record);
    const QJsonValue cellsValue = record.value(u"cells");
    if (record.isEmpty() || record.contains(u"height") || !cellsValue.isObject())
        return h;
    const QJsonObject cells = cellsValue.toObject();
    const qsizetype n = std::min(fields.size(), widths.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QJsonValue id = fields[i].value(u"id");
        if (!id.isString())
            continue;
        const QJsonValue cell = cells.value(id.toString());
        const QJsonValue typeValue = fields[i].value(u"type");
        const QString type = typeValue.isString() ? typeValue.toString() : QString();
        if (type == u"image") {
            if (cell.isObject() && cell.toObject().contains(u"src"))
                h = std::max(h, kImageRow);
            continue;
        }
        if (type != u"text" && type != u"url" && type != u"phone" && type != u"email")
            continue;
        if (!cell.isString() || cell.toString().isEmpty())
            continue;
        const QString text = cell.toString();
        const double linkRoom = (type == u"url" && isHttpsLink(text)) ? kLinkRoom : 0;
        // Whole pixels, the width the cell draws its text in.
        const double wrap = std::max(1.0, std::floor(widths[i] - kTextPadding) - linkRoom);
        h = std::max(h, std::ceil(measuredHeight(text, wrap)) + kVerticalPadding);
    }
    return h;
}

} // namespace QuorTableDoc
