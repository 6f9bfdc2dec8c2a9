// Feeds arbitrary bytes through everything a stored snapshot goes through on load and save:
// decode, integrate, read the document, encode, and decode the result again.
#include "Canvas/CanvasYDoc.h"
#include "Canvas/YUpdateCodec.h"

#include <cstdlib>

namespace {
void readAll(const CanvasYDoc &doc, const YType *type, int depth)
{
    if (depth > 64) return;
    for (const QString &key : doc.mapKeys(type)) {
        (void)doc.mapValue(type, key);
        if (const YType *child = doc.childType(type, key)) readAll(doc, child, depth + 1);
    }
    (void)doc.textString(type);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    CanvasYDoc doc(1);
    try {
        doc.integrate(YUpdateCodec::decode(bytes));
    } catch (const CanvasYError &) {
        return 0;
    }
    doc.advanceClock();
    for (const auto &[name, root] : doc.rootTypes()) readAll(doc, root.get(), 0);
    // Local writes on top of whatever was loaded must keep the document encodable and loadable.
    YType *blocks = doc.rootMap(QStringLiteral("blocks"));
    doc.mapSetType(blocks, QStringLiteral("fuzz"), YType::Kind::Text, [&](YType *text) {
        doc.textInsert(text, 0, QStringLiteral("ab"));
        doc.textInsert(text, 1, QStringLiteral("c"));
    });
    const QByteArray encoded = YUpdateCodec::encode(doc.store(), doc.deleteSet());
    CanvasYDoc again(2);
    try {
        again.integrate(YUpdateCodec::decode(encoded));
    } catch (const CanvasYError &error) {
        // What this document accepted and wrote must load again.
        std::fprintf(stderr, "re-load failed: %s\n", error.what());
        std::abort();
    }
    return 0;
}
