#pragma once

#include <QAccessible>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

// A part that a widget paints for itself (a day, a card, a cell, a list's option, a canvas
// item) as screen readers and tests meet it: a leaf without an object of its own, in its
// owner's window, under its owner's interface. A subclass says whether the part is still
// there, what it is, where it stands and what state it is in.
template <class Owner>
class PaintedPartInterface : public QAccessibleInterface {
public:
    explicit PaintedPartInterface(Owner *owner) : m_owner(owner) {}

    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_owner ? m_owner->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_owner.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

protected:
    QPointer<Owner> m_owner;
};

// A painted part whose one action is what a click on it does: `press` runs it.
template <class Owner>
class PressablePartInterface : public PaintedPartInterface<Owner>, public QAccessibleActionInterface {
public:
    using PaintedPartInterface<Owner>::PaintedPartInterface;

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && this->isValid())
            press();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

protected:
    virtual void press() = 0;
};

// Installs an interface factory the first time a widget that needs it is made, and only then:
// each installed factory is asked first for every object that comes to assistive technology.
// Main thread only, as the widgets that call it.
inline void installAccessibleFactoryOnce(QAccessible::InterfaceFactory factory)
{
    static QList<QAccessible::InterfaceFactory> installed;
    if (installed.contains(factory))
        return;
    installed.append(factory);
    QAccessible::installFactory(factory);
}

// The interfaces an owner's interface made for its painted parts, one per key: registered
// when first asked for, the same one given again after, and let go with the owner's interface
// (or earlier, when `forget` drops them).
template <class Key>
class PaintedParts {
public:
    PaintedParts() = default;
    PaintedParts(const PaintedParts &) = delete;
    PaintedParts &operator=(const PaintedParts &) = delete;
    ~PaintedParts() { clear(); }

    qsizetype size() const { return m_ids.size(); }
    bool contains(const Key &key) const { return m_ids.contains(key); }
    // The part of `key`, made by `make()` (a new interface) the first time.
    template <class Make>
    QAccessibleInterface *part(const Key &key, Make make)
    {
        if (const auto it = m_ids.constFind(key); it != m_ids.cend())
            return QAccessible::accessibleInterface(*it);
        QAccessibleInterface *made = make();
        m_ids.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    // The key of a part made here; nullopt for any other interface.
    std::optional<Key> keyOf(const QAccessibleInterface *part) const
    {
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
            if (QAccessible::accessibleInterface(*it) == part)
                return it.key();
        return std::nullopt;
    }
    // Lets go of every part: they no longer stand for what they stood for.
    void clear()
    {
        for (const QAccessible::Id id : std::as_const(m_ids))
            QAccessible::deleteAccessibleInterface(id);
        m_ids.clear();
    }
    // Lets go of the parts whose key `drop(key)` is true for.
    template <class Drop>
    void forget(Drop drop)
    {
        for (auto it = m_ids.begin(); it != m_ids.end();) {
            if (drop(it.key())) {
                QAccessible::deleteAccessibleInterface(*it);
                it = m_ids.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    QHash<Key, QAccessible::Id> m_ids;
};

// Tells assistive technology that the parts `view` paints were replaced, once the view's
// interface (a `Face`) has let go of those it made for the old ones (`forget`). Nothing
// happens while no assistive technology listens.
template <class Face>
void paintedPartsReplaced(QWidget *view, void (Face::*forget)())
{
    if (!QAccessible::isActive())
        return;
    if (auto *face = dynamic_cast<Face *>(QAccessible::queryAccessibleInterface(view)))
        (face->*forget)();
    QAccessibleEvent event(view, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}
