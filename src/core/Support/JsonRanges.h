#pragma once

#include "Json.h"

// A long list of records read in ranges on several threads and joined in order:
// the same list as `QList<T>` gives and, for a bad element, the same error (the
// first bad element's). For lists of thousands of records (a whole library's
// snapshot), where building the records costs many times the parse; short lists
// and Qt's source are read as a `QList<T>`.
template <class T>
struct JsonRangedList {
    QList<T> list;
};

namespace JsonDetail {
// Elements per range: large enough that a range outweighs handing it to a thread.
inline constexpr qsizetype kElementsPerRange = 512;
// The fast source's array elements, in order.
QList<JsonValueRef::FastElement> fastElements(const JsonValueRef &array);
// Runs `range(context, begin, end)` over consecutive ranges covering [0, count),
// on the calling thread and on workers that join it, and returns once every
// range has run. A range that throws stops no other range before it; once all
// have run, the exception of the earliest range that threw is rethrown.
void runInRanges(qsizetype count, qsizetype perRange, void (*range)(void *, qsizetype, qsizetype), void *context);
} // namespace JsonDetail

template <class T>
struct JsonCodec<JsonRangedList<T>> {
    static JsonRangedList<T> decode(const JsonValueRef &v)
    {
        if (!v.isFast() || v.arraySize() < 2 * JsonDetail::kElementsPerRange)
            return {JsonCodec<QList<T>>::decode(v)};
        const QList<JsonValueRef::FastElement> elements = JsonDetail::fastElements(v);
        // Every slot exists before the workers start, so each writes its own.
        QList<T> out(elements.size());
        struct Context {
            const JsonValueRef::FastElement *elements;
            T *out;
            JsonDateStyle style;
        } context{elements.constData(), out.data(), v.dateStyle()};
        JsonDetail::runInRanges(elements.size(), JsonDetail::kElementsPerRange,
                                [](void *c, qsizetype begin, qsizetype end) {
            const Context &ctx = *static_cast<const Context *>(c);
            for (qsizetype i = begin; i < end; ++i) {
                try {
                    ctx.out[i] = JsonCodec<T>::decode(JsonValueRef::fast(ctx.elements[i], ctx.style));
                } catch (const JsonDecodeError &e) {
                    throw JsonDecodeError(QStringLiteral("[%1]: %2").arg(i).arg(e.message()));
                }
            }
        }, &context);
        return {std::move(out)};
    }
    static QJsonValue encode(const JsonRangedList<T> &list, JsonDateStyle style)
    {
        return JsonCodec<QList<T>>::encode(list.list, style);
    }
};
