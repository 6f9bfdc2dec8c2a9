// Renders the dropdowns, menus, search field, dates, settings rows, select and
// usage rows in the light and the dark scheme into
// <build>/tests/ui/kit2/ui_kit2_render/<name>-<scheme>.png, for a person to look at.
#include "DesignSystem/Calendar.h"
#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/DateField.h"
#include "DesignSystem/DatePanel.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/ProductDropdown.h"
#include "DesignSystem/SearchField.h"
#include "DesignSystem/SettingsControls.h"
#include "DesignSystem/SettingsSelect.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/UsageRows.h"
#include "Platform/Appearance.h"
#include "Platform/UserSettings.h"
#include "Support/Clock.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

namespace {

// The content sits inside a 24 pixel margin of plain background on each side. render() relies on
// that margin when it reads pixel (1, 1) as the background colour, so the margin must not shrink
// to nothing.
class Stage : public QWidget {
public:
    explicit Stage(QWidget *content)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(content);
    }

protected:
    // The colour is looked up on each paint, so the stage follows whichever scheme override is in
    // force at that moment.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), DS::bg().current()); }
};

// The language is captured by value, so the returned lookup stays usable after this call ends. It
// is fixed by the argument and does not follow the language setting.
CopyLookup copyIn(NativeAppLanguage language)
{
    return [language](L key) { return WorkspaceCopy::t(key, language); };
}

// A fixed-size area with children placed by hand; `afterShow` opens what must be open in the picture.
struct Scene {
    // Has no parent when a maker returns it. The layout in Stage takes it over, so it is destroyed
    // together with the stage.
    QWidget *root;
    // May be empty. render() tests it first, because calling an empty std::function throws.
    std::function<void()> afterShow;
};

// The time defaults to 09:05, so at(2026, 4, 22) is 22 April 2026 at 09:05.
QDateTime at(int y, int mo, int d, int h = 9, int mi = 5)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

QWidget *column(QList<QWidget *> widgets, int spacing = 12)
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget *c : widgets)
        l->addWidget(c);
    // The stretch takes up spare height, which keeps the widgets packed at the top instead of
    // spread apart.
    l->addStretch(1);
    return w;
}

} // namespace

using Maker = std::function<Scene()>;
// Lets a Maker be carried as a test data column, which addColumn and QFETCH need. The macro has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Maker)

class TstUiKit2Render : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void render_data();
    void render();

private:
    MemoryUserSettings m_settings;
    FixedAppearance m_appearance;
    ManualClock m_clock{QDateTime(QDate(2026, 4, 15), QTime(10, 0))};
    QDir m_out;
};

// Runs before the data function and before any maker, so every scene is built with the shared
// settings, appearance and clock already replaced.
void TstUiKit2Render::initTestCase()
{
    UserSettings::setShared(&m_settings);
    Appearance::setShared(&m_appearance);
    Clock::setShared(&m_clock);
    m_settings.setValue(NativeLocalization::languageSettingKey, QStringLiteral("en"));
    // render() takes its picture after a single round of event processing, so a running transition
    // could be caught halfway.
    Theme::shared().setReduceMotionOverride(true);
    // Text formatted through the default QLocale then comes out the same on machines with other
    // regional settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_out = QDir(QCoreApplication::applicationDirPath());
    // The folder has to exist before cd(), which otherwise fails and leaves m_out pointing at the
    // application directory.
    m_out.mkpath(QStringLiteral("ui_kit2_render"));
    m_out.cd(QStringLiteral("ui_kit2_render"));
}

void TstUiKit2Render::render_data()
{
    // Each row stores a function and not a finished widget. render() calls it once per scheme,
    // after setting the scheme, and each call builds a fresh tree that dies with its stage.
    QTest::addColumn<Maker>("make");

    QTest::newRow("dropdown") << Maker([] {
        auto *root = new QWidget;
        root->setFixedSize(360, 300);
        auto *dd = new ProductDropdown(220, 6, false, root);
        auto *label = new QLabel(QStringLiteral("Sort ▾"));
        label->setFont(DS::caption());
        dd->setLabel(label);
        dd->setGeometry(10, 10, 80, 32);
        dd->addChoice(QStringLiteral("Newest first"), true, [] {});
        dd->addChoice(QStringLiteral("Oldest first"), false, [] {});
        auto *disabled = dd->addRow(QStringLiteral("By size (unavailable)"), [] {});
        disabled->setEnabled(false);
        dd->addRow(QStringLiteral("Delete all"), [] {})->setDestructive(true);
        // Opening is left to afterShow, when the window is on screen and has its geometry. The
        // captured raw pointer is valid there because the stage still owns root.
        return Scene{root, [dd] { dd->setPresented(true); }};
    });

    QTest::newRow("dropdown-popover") << Maker([] {
        auto *root = new QWidget;
        root->setFixedSize(360, 300);
        auto *dd = new ProductDropdown(200, 8, true, root);
        auto *label = new QLabel(QStringLiteral("Create"));
        label->setFont(DS::caption());
        dd->setLabel(label);
        // The control ends at y 282 in a root 300 high, leaving 18 pixels below it and 250 above
        // it for the open list.
        dd->setGeometry(140, 250, 80, 32);
        dd->addRow(QStringLiteral("Note"), [] {});
        dd->addRow(QStringLiteral("Table"), [] {});
        dd->addRow(QStringLiteral("Canvas"), [] {});
        return Scene{root, [dd] { dd->setPresented(true); }};
    });

    QTest::newRow("context-menu") << Maker([] {
        auto *root = new QWidget;
        root->setFixedSize(360, 260);
        // The actions are left empty because the scene only opens the menu and never triggers an
        // entry.
        auto *menu = new QuorrelContextMenu(root, {
            {QStringLiteral("Rename"), AppIcon::Edit, false, false, {}},
            {QStringLiteral("Pin to top"), AppIcon::Pin, false, false, {}},
            {QStringLiteral("Move (locked)"), AppIcon::Lock, false, true, {}},
            {QStringLiteral("Delete"), AppIcon::Trash, true, false, {}},
        });
        return Scene{root, [menu] { menu->openAt(QPoint(30, 20)); }};
    });

    QTest::newRow("search-field") << Maker([] {
        auto *empty = new ProductSearchField(QStringLiteral("Search records"), QStringLiteral("Clear"));
        auto *filled = new ProductSearchField(QStringLiteral("Search records"), QStringLiteral("Clear"));
        filled->setText(QStringLiteral("quarterly report"));
        auto *disabled = new ProductSearchField(QStringLiteral("Search records"), QStringLiteral("Clear"));
        disabled->setText(QStringLiteral("kept text"));
        disabled->setEnabled(false);
        auto *root = column({empty, filled, disabled});
        root->setFixedWidth(320);
        // Only the filled field asks for focus, so the picture can set a focused field beside an
        // idle one and a disabled one.
        return Scene{root, [filled] { filled->lineEdit()->setFocus(); }};
    });

    QTest::newRow("calendar") << Maker([] {
        auto *cal = new ProductCalendar(at(2026, 4, 20), copyIn(NativeAppLanguage::english));
        cal->setFixedSize(296, cal->minimumHeight());
        return Scene{column({cal}), {}};
    });

    QTest::newRow("calendar-zh") << Maker([] {
        // Set before the calendar is built, and matched by the Chinese lookup passed to it. The
        // change does not leak into later scenes, as render() puts the setting back to "en" before
        // every maker call.
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, QStringLiteral("zh-CN"));
        auto *cal = new ProductCalendar(at(2026, 8, 10), copyIn(NativeAppLanguage::chinese));
        cal->setFixedSize(296, cal->minimumHeight());
        return Scene{column({cal}), {}};
    });

    QTest::newRow("date-panel") << Maker([] {
        auto *panel = new ProductDatePanel(ProductDatePickerMode::DateTime, copyIn(NativeAppLanguage::english),
                                           at(2026, 4, 20, 21, 30), [](auto) {});
        panel->setFixedWidth(384);
        return Scene{column({panel}), {}};
    });

    QTest::newRow("date-panel-time") << Maker([] {
        auto *panel = new ProductDatePanel(ProductDatePickerMode::Time, copyIn(NativeAppLanguage::english),
                                           at(2026, 4, 20, 7, 5), [](auto) {});
        panel->setFixedWidth(240);
        // Replaces the hour 7 from the starting value with 24, one past the last valid hour of 23,
        // so the picture shows how the panel presents an out-of-range entry.
        panel->hourField()->setValue(QStringLiteral("24"));
        return Scene{column({panel}), {}};
    });

    QTest::newRow("date-fields") << Maker([] {
        const auto copy = copyIn(NativeAppLanguage::english);
        auto *empty = new ProductDateField(QStringLiteral("Reminder"), ProductDatePickerMode::DateTime, copy);
        auto *value = new ProductDateField(QStringLiteral("Reminder"), ProductDatePickerMode::DateTime, copy);
        value->setValue(at(2026, 4, 22, 21, 30));
        auto *time = new ProductDateField(QStringLiteral("Time"), ProductDatePickerMode::Time, copy);
        time->setValue(at(2026, 4, 22, 7, 5));
        auto *disabled = new ProductDateField(QStringLiteral("Due"), ProductDatePickerMode::Date, copy);
        disabled->setValue(at(2026, 4, 22));
        disabled->setEnabled(false);
        auto *root = column({empty, value, time, disabled});
        root->setFixedWidth(400);
        return Scene{root, {}};
    });

    QTest::newRow("date-field-open") << Maker([] {
        auto *root = new QWidget;
        // The field ends at y 46, which leaves 514 pixels of the root below it for the opened
        // panel.
        root->setFixedSize(420, 560);
        auto *field = new ProductDateField(QStringLiteral("Reminder"), ProductDatePickerMode::DateTime,
                                           copyIn(NativeAppLanguage::english), root);
        field->setGeometry(10, 10, 384, 36);
        field->setValue(at(2026, 4, 22, 21, 30));
        return Scene{root, [field] { field->click(); }};
    });

    QTest::newRow("settings-card") << Maker([] {
        auto *card = new SettingsCard;
        card->addRow(new SettingsRow(QStringLiteral("Sync on mobile data"),
                                     QStringLiteral("Uses your plan's data when no Wi-Fi is around. Large files wait "
                                                    "for Wi-Fi anyway, so this only matters for small changes."),
                                     true, new SettingsSwitch(QStringLiteral("Sync"), true, false)));
        card->addRow(new SettingsRow(QStringLiteral("Appearance"), std::nullopt, true,
                                     new SettingsSelect({{QStringLiteral("system"), QStringLiteral("Follow the system")},
                                                         {QStringLiteral("light"), QStringLiteral("Light")}},
                                                        QStringLiteral("system"))));
        card->addRow(new SettingsRow(QStringLiteral("Beta features"), std::nullopt, true,
                                     new SettingsSwitch(QStringLiteral("Beta"), false, true)));
        card->addRow(new SettingsMenuRow(AppIcon::User, QStringLiteral("Account"), QStringLiteral("Name, email, password"),
                                         false, true, true, [] {}));
        card->addRow(new SettingsMenuRow(AppIcon::PlugsConnected, QStringLiteral("Connections"), std::nullopt, true, true,
                                         true, [] {}));
        card->addRow(new SettingsActionRow(QStringLiteral("Export library"), QStringLiteral("A zip of every file"),
                                           AppIcon::Download, false, true, true, [] {}));
        // The bottom row passes false as its final flag, where the menu and action rows above it
        // pass true. The usage-rows scene follows the same pattern, so keep it when adding or
        // reordering rows.
        card->addRow(new SettingsActionRow(QStringLiteral("Delete account"), std::nullopt, std::nullopt, true, true,
                                           false, [] {}));
        auto *pills = new QWidget;
        auto *pl = new QHBoxLayout(pills);
        pl->addWidget(new SettingsBackButton(QStringLiteral("Back"), [] {}));
        pl->addWidget(new PillButton(QStringLiteral("Edit"), false, [] {}));
        pl->addWidget(new PillButton(QStringLiteral("Disabled"), true, [] {}));
        pl->addStretch(1);
        auto *root = column({card, pills}, 16);
        root->setFixedWidth(520);
        return Scene{root, {}};
    });

    QTest::newRow("select-open") << Maker([] {
        auto *root = new QWidget;
        root->setFixedSize(360, 330);
        QList<SettingsSelectOption> options;
        const QStringList labels{"Automatic", "English", "简体中文", "繁體中文", "日本語", "Deutsch",
                                 "Français (a rather long label that wraps onto a second line)", "Español", "Português"};
        // Each option's value is its index in labels, so the selected value 2 below picks the
        // third label, 简体中文. Inserting a label before it changes which one is selected.
        for (int i = 0; i < labels.size(); ++i)
            options.append({i, labels[i]});
        auto *select = new SettingsSelect(options, 2, false, QStringLiteral("Language"), root);
        select->move(10, 10);
        return Scene{root, [select] { select->click(); }};
    });

    QTest::newRow("usage-rows") << Maker([] {
        auto *card = new SettingsCard;
        AgentCreditUsage credits;
        credits.creditLimit = 5000;
        credits.creditsRemaining = 1234;
        credits.creditsReserved = 20;
        card->addRow(new SettingsCreditsRow(QStringLiteral("Agent credits"), credits, {}, {}, {},
                                            QStringLiteral("Held for runs"), QStringLiteral("Resets on May 1"),
                                            QStringLiteral("Rolling window: 5 hours"), true));
        AgentCreditUsage overdrawn;
        overdrawn.creditLimit = 100;
        // A negative balance: 30 below zero on a limit of 100, so the remaining share falls
        // outside the range from 0 to 100 percent.
        overdrawn.creditsRemaining = -30;
        card->addRow(new SettingsCreditsRow(QStringLiteral("Overdrawn credits"), overdrawn, {}, {}, {}, {},
                                            QStringLiteral("Resets on May 1"), std::nullopt, true));
        StorageUsage storage;
        // The LL suffixes keep the product in 64 bits, since 5 × 1073741824 = 5368709120 does not
        // fit in 32. With 2 GiB used of 5 GiB, usage stands at 40 percent.
        storage.storageLimitBytes = 5LL * 1073741824LL;
        storage.storageUsedBytes = 2LL * 1073741824LL;
        // This is 1.5 MiB, and the documents below are 700 MiB. Together they stay well under the
        // 2 GiB used, so the two parts need not add up to the total.
        storage.imageBytes = 1572864;
        storage.documentBytes = 734003200;
        card->addRow(new SettingsStorageRow(QStringLiteral("Storage"), storage, QStringLiteral("Images"),
                                            QStringLiteral("Documents"), QStringLiteral("Unlimited"), true));
        StorageUsage unlimited;
        unlimited.storageUnlimited = true;
        // The cast drops the fraction: 3.2 × 1073741824 = 3435973836.8 becomes 3435973836. No
        // limit is set for this one, only the unlimited flag.
        unlimited.storageUsedBytes = qint64(3.2 * 1073741824.0);
        card->addRow(new SettingsStorageRow(QStringLiteral("Storage (unlimited)"), unlimited, QStringLiteral("Images"),
                                            QStringLiteral("Documents"), QStringLiteral("Unlimited"), false));
        auto *root = column({card});
        root->setFixedWidth(520);
        return Scene{root, {}};
    });
}

// Runs once per data row and draws the scene twice, light and then dark. A failed check returns at
// once, so the remaining scheme of that row is skipped.
void TstUiKit2Render::render()
{
    QFETCH(Maker, make);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    for (bool dark : {false, true}) {
        // The scheme comes before make(), so widgets that read colours while being built already
        // see the right one.
        Theme::shared().setOverride(dark);
        m_settings.setValue(NativeLocalization::languageSettingKey, QStringLiteral("en"));
        const Scene scene = make();
        // Lives on the stack for one pass of the loop and takes the scene's widgets with it, so
        // the dark pass starts from new ones.
        Stage stage(scene.root);
        // The hint is the content plus the margins: a root of 360 by 300 gives a stage of 408 by
        // 348.
        stage.resize(stage.sizeHint());
        stage.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stage));
        if (scene.afterShow)
            scene.afterShow();
        // Delivers the layout and other events that showing and afterShow have queued, so the grab
        // sees their result.
        QCoreApplication::processEvents();
        // grab() draws the stage and its child widgets only. Something opened as a separate
        // top-level window would not appear in the image.
        const QImage image = stage.grab().toImage();
        QVERIFY(image.save(m_out.filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")))));
        // Pixel (1, 1) lies in the margin, so it must equal the background of the requested
        // scheme. This catches an override that did not reach painting.
        QCOMPARE(image.pixelColor(1, 1).rgb(), DS::bg().resolve(dark).rgb());
        // Looks for one pixel that differs from the background, stepping by two both ways and
        // stopping at the first hit. It proves only that something was painted, not that it looks
        // right.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; y += 2) {
            for (int x = 0; x < image.width() && !drawn; x += 2)
                drawn = image.pixel(x, y) != image.pixel(1, 1);
        }
        QVERIFY(drawn);
    }
    // Clears the override after both schemes have passed. After an early return it stays set, but
    // the next row sets its own before building anything.
    Theme::shared().setOverride(std::nullopt);
}

QTEST_MAIN(TstUiKit2Render)
#include "tst_ui_kit2_render.moc"
