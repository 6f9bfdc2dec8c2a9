#pragma once

#include <QByteArrayView>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringView>

namespace QtCbor {
struct Element;
}

// One QJsonObject or QJsonArray filled member by member. In place, strings go
// straight into Qt's own storage for the container: through QJsonValue every
// string first gets a heap container of its own (made, copied from, freed),
// and for an imported table that is most of the work. The in-place writer
// needs QtCore's internal headers when Quorrel is built; without them
// available() is false and only QJsonObject's own interface is used.
//
// An object's members must come in the order QJsonObject keeps its keys
// (ascending, each key once): lookups search the keys by halves.
class QuorTableJsonBuild {
public:
    enum class Kind { Array, Object };
    enum class Storage { InPlace, QtInterface };

    static bool available();
    // InPlace where available().
    static Storage fastest();
    // The bytes a string takes in the container, for sizing it up front.
    static qsizetype stringBytes(QStringView text);
    // Here rather than out of line: an object is sized from every one of its strings.
    static constexpr qsizetype stringBytes(qsizetype length, bool ascii)
    {
        // A length header, then the bytes, the next string aligned to 8.
        const qsizetype payload = ascii ? length : length * 2;
        return (qsizetype(sizeof(qsizetype)) + payload + 7) & ~qsizetype(7);
    }

    // members and bytes size the container up front; they are not limits.
    QuorTableJsonBuild(Kind kind, Storage storage, qsizetype members = 0, qsizetype bytes = 0);
    QuorTableJsonBuild(QuorTableJsonBuild &&other) noexcept;
    QuorTableJsonBuild(const QuorTableJsonBuild &) = delete;
    QuorTableJsonBuild &operator=(const QuorTableJsonBuild &) = delete;
    QuorTableJsonBuild &operator=(QuorTableJsonBuild &&) = delete;
    ~QuorTableJsonBuild();

    // The next member's key (objects only), known to be US-ASCII, as its bytes.
    void asciiKey(QByteArrayView ascii);

    void text(QStringView text);
    // A text known to be US-ASCII, as its bytes.
    void asciiText(QByteArrayView ascii);
    void number(double number);
    void boolean(bool truth);
    void child(QuorTableJsonBuild &&child);

    QJsonObject takeObject();
    QJsonArray takeArray();

    // A US-ASCII string that many objects hold (a key of every record, a choice's
    // id), laid out once as the container keeps it and copied whole into each.
    class SharedAscii {
    public:
        SharedAscii() = default;
        explicit SharedAscii(QByteArrayView ascii);
        QByteArrayView bytes() const;

    private:
        friend class QuorTableJsonBuild;
        QByteArray m_laidOut; // in place: its length, its bytes, zeros to a multiple of 8
        qsizetype m_size = 0;
    };

    // One member of an object, key and value: a text, a number or a truth value.
    struct Member {
        enum class Type : quint8 { Text, Number, Boolean };
        const SharedAscii *sharedKey = nullptr; // the key, when it is one of these; else
        QByteArrayView asciiKey; // the key's bytes when it is US-ASCII, else empty and
        QStringView key;         // the key as UTF-16
        Type type = Type::Text;
        const SharedAscii *sharedText = nullptr; // a text, when it is one of these; else
        QByteArrayView asciiText; // a text's bytes when it is US-ASCII and at hand as bytes
        QStringView text;
        bool textIsAscii = false; // the UTF-16 text is known to be US-ASCII
        double number = 0;
        bool truth = false;
        qsizetype slot = -1; // the key's place in everyKey below, where one is given
    };
    // An object of these members, in the order of their keys, sized from them.
    // The whole row in one call: a call per key and value costs more than writing them.
    // Through Qt's interface, everyKey (every key the members may have, in order)
    // spares inserting each key: a copy of it takes the values and loses the rest.
    static QuorTableJsonBuild object(Storage storage, const Member *members, qsizetype count,
                                     const QJsonObject &everyKey = {});

private:
    void appendString(QStringView text);
    void appendNarrowed(QStringView ascii);
    void appendAscii(QByteArrayView ascii);
    void appendShared(const SharedAscii &ascii);
    void insert(const QJsonValue &value);
    static QuorTableJsonBuild objectThroughInterface(const Member *members, qsizetype count, const QJsonObject &everyKey);
    QtCbor::Element &nextElement();
    void growElements();
    char *nextBytes(qsizetype payload, qptrdiff &offset);
    void finish();
    // The filled container as Qt's value, handing over its reference.
    QJsonValue takeFilled();

    Kind m_kind;
    Storage m_storage;
    // In place: the container being filled, owned by m_owner until taken.
    QCborContainerPrivate *m_d = nullptr;
    QCborValue m_owner;
    // Its storage while it is filled, written by position.
    QtCbor::Element *m_elements = nullptr;
    char *m_bytes = nullptr;
    qsizetype m_elementsCapacity = 0;
    qsizetype m_bytesCapacity = 0;
    qsizetype m_count = 0; // elements written
    qsizetype m_used = 0;  // bytes written
    // Through Qt's interface.
    QJsonObject m_object;
    QJsonArray m_array;
    QString m_key;
};
