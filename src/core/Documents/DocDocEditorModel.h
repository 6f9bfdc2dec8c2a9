#pragma once

#include "NativeDocBlocks.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// One run of a block's text: formatted text, or a mention of a library item
// (shown as a single chip character in a text view).
struct DocInline {
    enum class Kind { Text, Mention };

    Kind kind = Kind::Text;
    QString text;       // the run's text; for a mention the item id
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool code = false;
    std::optional<QString> link;
    bool underline = false;
    std::optional<QString> textColor;
    std::optional<QString> backgroundColor;

    static DocInline plain(const QString &text)
    {
        DocInline r;
        r.text = text;
        return r;
    }
    static DocInline mention(const QString &itemId)
    {
        DocInline r;
        r.kind = Kind::Mention;
        r.text = itemId;
        return r;
    }
    bool isMention() const { return kind == Kind::Mention; }
    bool isText() const { return kind == Kind::Text; }
    const QString &itemId() const { return text; }

    friend bool operator==(const DocInline &a, const DocInline &b)
    {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::Mention) return a.text == b.text;
        return a.text == b.text && a.bold == b.bold && a.italic == b.italic && a.strike == b.strike
            && a.code == b.code && a.link == b.link && a.underline == b.underline
            && a.textColor == b.textColor && a.backgroundColor == b.backgroundColor;
    }
};

using DocInlineRuns = QList<DocInline>;
using DocTableCell = QList<DocInline>;
using DocTableRow = QList<DocTableCell>;

// The formatting of a text run, for the format toolbar.
struct DocRunFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool code = false;
    std::optional<QString> link;
    std::optional<QString> textColor;
    std::optional<QString> backgroundColor;

    // A mention has no format.
    static std::optional<DocRunFormat> of(const DocInline &run);

    friend bool operator==(const DocRunFormat &, const DocRunFormat &) = default;
};

// One block of the editor's flat block list; nesting is by depth alone.
struct DocBlockModel {
    enum class BlockType {
        paragraph,
        heading,
        bulletListItem,
        numberedListItem,
        checkListItem,
        quote,
        codeBlock,
        image,
        divider,
        callout,
        toggleListItem,
        table,
    };

    QUuid id = QUuid::createUuid();
    BlockType type = BlockType::paragraph;
    int depth = 0;
    int level = 1;
    bool isToggleable = false;
    bool checked = false;
    QString language;
    QString code;
    QString imageURL;
    QString caption;
    std::optional<double> previewWidth;
    QString backgroundColor = QStringLiteral("default");
    QString emoji = QStringLiteral("💡");
    DocInlineRuns inline_;
    QList<DocTableRow> rows;
    QList<std::optional<double>> widths;
    QList<std::optional<double>> heights;
    bool aiHighlight = false;

    DocBlockModel() = default;
    DocBlockModel(BlockType type, const DocInlineRuns &runs) : type(type), inline_(runs) {}

    static const QStringList &calloutEmojis();
    static const QList<DocTableRow> &defaultTableRows();

    static QString typeName(BlockType type);
    static std::optional<BlockType> typeFromName(const QString &name);
    // The kinds that take children in the stored tree.
    static bool mayHoldChildren(const QString &storedType);

    bool hasText() const;
    bool isList() const;
    bool isFoldable() const;
    QList<DocTableRow> normalizedRows() const;

    static bool isTreePlainText(const QString &text);

    static QList<DocBlockModel> fromStored(const QList<NativeDocBlock> &blocks);
    static QList<NativeDocBlock> toStored(const QList<DocBlockModel> &blocks);
    // The stored block without children. The number within a run of numbered
    // items is not stored (readers renumber), so it is accepted and unused.
    NativeDocBlock toStored(int numberInRun) const;

    friend bool operator==(const DocBlockModel &, const DocBlockModel &) = default;
};
