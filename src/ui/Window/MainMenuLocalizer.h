#pragma once

#include "Texts/NativeLocalization.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;

// Titles the main menu in the interface language. Every item is relabelled from
// the title it had when first seen, so switching back and forth never
// translates a translation. An item names its role with the action name of the
// standard menus ("terminate:", "cut:"...), kept in the property `selectorName`.
class MainMenuLocalizer : public QObject {
    Q_OBJECT
public:
    explicit MainMenuLocalizer(QObject *parent = nullptr);

    void apply(QMenuBar *menuBar, NativeAppLanguage language);
    void apply(QMenu *menu, NativeAppLanguage language);

    static inline const char *selectorProperty = "selectorName";
    static QString selectorName(const QAction *action);
    static void setSelectorName(QAction *action, const QString &name);

    static const QList<QPair<QString, QString>> &actions();     // selector → English title
    static const QList<QPair<QString, QString>> &menuMarkers(); // menu title → marker selector
    static const QSet<QString> &standardTitles();

private:
    void applyToItems(const QList<QAction *> &items, NativeAppLanguage language);
    QString firstSeenTitle(QAction *item);

    QHash<QAction *, QString> m_originals; // entries leave with their item
};
