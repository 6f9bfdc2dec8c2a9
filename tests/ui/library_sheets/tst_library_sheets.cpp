// The library sheets' rules without a backend: what the add sheet offers and
// sends, the hue track's arithmetic, the file name an image is saved under and
// how its format is told, CSV reading and the preview table's limits. The sheets
// themselves are built offscreen and drawn in both schemes.

#include "DesignSystem/Theme.h"
#include "DesignSystem/DS.h"
#include "Library/Sheets/CsvPreview.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Library/Sheets/FolderAppearancePicker.h"
#include "Library/Sheets/LibraryImageActions.h"
#include "Library/Sheets/QuickAddSheet.h"
#include "TestRun.h"

#include <QScrollArea>
#include <QTableView>
#include <QtTest>

// Drives the sheets' rules as tables of inputs and expected results, and the widgets through real
// key, mouse and focus events. Qt Test runs each private slot as a test; a slot ending in _data
// first fills a table, and the slot of the same name then runs once per row, reading the columns
// by name. No state is kept between tests in the class: each builds its own widgets, models and
// records. The one process-wide setting touched is the default locale, which the table test sets
// and puts back. The metatype declaration lets the enum travel in a test column.
Q_DECLARE_METATYPE(AddItemType)

namespace {

// Builds the smallest image record the naming rules need. A null file name leaves the metadata
// without a "file_name" entry at all, which is a different case from an entry that holds an
// unusable name.
NativeLibraryItem imageItem(const QString &title, const QString &imageURL, const QString &fileName = {})
{
    NativeLibraryItem item;
    item.id = QUuid::createUuid();
    item.kind = QStringLiteral("image");
    item.title = title;
    if (!imageURL.isEmpty())
        item.fullImageURL = QUrl(imageURL);
    // Tests for null, not for empty: an empty but non-null string would still be stored, so
    // callers pass QString() to mean that no name is stored.
    if (!fileName.isNull())
        item.metadata.insert(QStringLiteral("file_name"), fileName);
    return item;
}

} // namespace

class TestLibrarySheets : public QObject {
    Q_OBJECT

private slots:
    // ---- Quick-add rules ----

    void createNeedsTheKindsMinimum_data()
    {
        // Column names and types must match the QFETCH calls in the test below, and each row must
        // stream its values in this order; Qt Test checks the types at run time, not when
        // compiling.
        QTest::addColumn<AddItemType>("type");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<bool>("expected");
        QTest::newRow("later without address") << AddItemType::later << QString() << false << false;
        // Spaces, tabs and line feeds alone count as no address, so the check has to look past the
        // mere length of the text.
        QTest::newRow("later, blanks and new lines") << AddItemType::later << QStringLiteral(" \n\t ") << false << false;
        // Any visible text is enough here; a missing scheme does not block creation.
        QTest::newRow("later, text without scheme") << AddItemType::later << QStringLiteral("example") << false << true;
        QTest::newRow("link without address") << AddItemType::link << QStringLiteral("  ") << false << false;
        QTest::newRow("link with address") << AddItemType::link << QStringLiteral("https://a.b") << false << true;
        // An address does not stand in for the file: image and document look at hasFile alone.
        QTest::newRow("image without file") << AddItemType::image << QStringLiteral("https://a.b") << false << false;
        QTest::newRow("image with file") << AddItemType::image << QString() << true << true;
        QTest::newRow("document with file") << AddItemType::document << QString() << true << true;
        QTest::newRow("document without file") << AddItemType::document << QString() << false << false;
        // This kind and the three after it have no minimum, so they can be created with every
        // field blank.
        QTest::newRow("todo, all empty") << AddItemType::todo << QString() << false << true;
        QTest::newRow("folder, all empty") << AddItemType::folder << QString() << false << true;
        QTest::newRow("doc, all empty") << AddItemType::doc << QString() << false << true;
        QTest::newRow("sticker, all empty") << AddItemType::sticker << QString() << false << true;
    }
    void createNeedsTheKindsMinimum()
    {
        QFETCH(AddItemType, type);
        QFETCH(QString, url);
        QFETCH(bool, hasFile);
        QFETCH(bool, expected);
        QCOMPARE(QuickAddRules::canCreate(type, url, hasFile), expected);
    }

    void emptyTitlesGetTheKindsName_data()
    {
        QTest::addColumn<AddItemType>("type");
        QTest::addColumn<QString>("file"); // null: none chosen
        QTest::addColumn<QString>("expected");
        QTest::newRow("later") << AddItemType::later << QString() << QStringLiteral("New Later");
        QTest::newRow("todo") << AddItemType::todo << QString() << QStringLiteral("New Todo");
        QTest::newRow("folder") << AddItemType::folder << QString() << QStringLiteral("New Folder");
        // QString compares null and empty as equal, so this row and the sticker row prove only
        // that no text comes back, not which of the two it is.
        QTest::newRow("link stays empty") << AddItemType::link << QString() << QString();
        QTest::newRow("sticker stays empty") << AddItemType::sticker << QString() << QString();
        // Only the directory is dropped; the blank, the capital and the extension stay as they are
        // in the path.
        QTest::newRow("image: the file's name") << AddItemType::image << QStringLiteral("/tmp/x/Photo 1.heic")
                                                << QStringLiteral("Photo 1.heic");
        // The name has two full stops and keeps both, so the title is the whole last path
        // component and not a base name.
        QTest::newRow("document: the file's name") << AddItemType::document << QStringLiteral("/a/report.final.pdf")
                                                   << QStringLiteral("report.final.pdf");
    }
    void emptyTitlesGetTheKindsName()
    {
        QFETCH(AddItemType, type);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        // The table marks "no file chosen" with a null string, and this turns it into the empty
        // optional that defaultTitle takes.
        const std::optional<QString> path = file.isNull() ? std::nullopt : std::optional<QString>(file);
        QCOMPARE(QuickAddRules::defaultTitle(type, path), expected);
    }

    void documentDialogOffersTheFourFormatsOnly()
    {
        const QStringList types = QuickAddRules::fileMimeTypes(AddItemType::document);
        // The count guards against a fifth type slipping in, while the lines after it name two of
        // the four. The filter test covers all four by their file patterns.
        QCOMPARE(types.size(), 4);
        QVERIFY(types.contains(QStringLiteral("application/pdf")));
        QVERIFY(types.contains(QStringLiteral("text/csv")));
        QVERIFY(QuickAddRules::fileMimeTypes(AddItemType::image).contains(QStringLiteral("image/png")));
    }

    // The dialog opens on every accepted type at once; each type alone follows.
    void dialogFiltersStartWithAllAcceptedTypes_data()
    {
        QTest::addColumn<AddItemType>("type");
        QTest::addColumn<QStringList>("patterns");
        // Patterns are looked for in the first filter only, but absent ones are refused in every
        // filter, so an unwanted type cannot hide in a later entry.
        QTest::addColumn<QStringList>("absent");
        // The image dialog offers what the sheet's hint names ("PNG, JPG, WEBP, GIF"), not a
        // drawing (SVG) or any other kind the hint does not name.
        QTest::newRow("image") << AddItemType::image
                               << QStringList{QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                              QStringLiteral("*.webp"), QStringLiteral("*.gif")}
                               << QStringList{QStringLiteral("*.svg"), QStringLiteral("*.bmp")};
        QTest::newRow("document") << AddItemType::document
                                  << QStringList{QStringLiteral("*.pdf"), QStringLiteral("*.docx"), QStringLiteral("*.xlsx"), QStringLiteral("*.csv")}
                                  << QStringList{QStringLiteral("*.png")};
    }
    void dialogFiltersStartWithAllAcceptedTypes()
    {
        QFETCH(AddItemType, type);
        QFETCH(QStringList, patterns);
        QFETCH(QStringList, absent);
        // The second argument is the label of the combined entry, which must come first because
        // the dialog opens on it.
        const QStringList filters = QuickAddRules::fileNameFilters(type, QStringLiteral("Accepted"));
        QVERIFY(filters.first().startsWith(QStringLiteral("Accepted (")));
        for (const QString &pattern : patterns)
            QVERIFY2(filters.first().contains(pattern), qPrintable(filters.first()));
        for (const QString &filter : filters)
            for (const QString &pattern : absent)
                QVERIFY2(!filter.contains(pattern), qPrintable(filter));
        // At least one filter has to follow the combined one, or the user could not narrow the
        // choice to a single type.
        QVERIFY(filters.size() >= 2);
    }

    // ---- Hue track ----

    void hueFollowsThePointer_data()
    {
        // The expected values follow (x - 11) / (width - 22) * 360, rounded and held to 0 to 360,
        // where 11 is half the knob. At x 191 and width 382 that is 180 / 360 * 360 = 180. Write
        // the numbers with a decimal point, since a streamed int does not match a floating-point
        // column.
        QTest::addColumn<qreal>("x");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<double>("expected");
        // 382 wide: 360 usable points, one degree each.
        QTest::newRow("left of the track") << -40.0 << 382.0 << 0.0;
        QTest::newRow("at the knob's half") << 11.0 << 382.0 << 0.0;
        QTest::newRow("one point in") << 12.0 << 382.0 << 1.0;
        QTest::newRow("just below half a degree") << 11.49 << 382.0 << 0.0;
        // Halves round up: 11.5 - 11 is 0.5 and gives 1. Rounding halves to the even neighbour
        // would give 0 here and 6 instead of 7 in the next row.
        QTest::newRow("exactly half a degree") << 11.5 << 382.0 << 1.0;
        QTest::newRow("half-way between 6 and 7") << 17.5 << 382.0 << 7.0;
        QTest::newRow("middle") << 191.0 << 382.0 << 180.0;
        // The track ends half a knob before the widget's edge: 382 - 11 = 371.
        QTest::newRow("right end") << 371.0 << 382.0 << 360.0;
        QTest::newRow("past the right end") << 900.0 << 382.0 << 360.0;
        // 23 wide or less: the usable length is at most 1 and the pointer is not scaled.
        QTest::newRow("narrow, x 11") << 11.0 << 23.0 << 0.0;
        // Here the usable length is 23 - 22 = 1, so half a point is half the circle: 0.5 * 360 =
        // 180.
        QTest::newRow("narrow, x 11.5") << 11.5 << 23.0 << 180.0;
        QTest::newRow("narrow, x 12") << 12.0 << 23.0 << 360.0;
        // Width 10 would leave a length of 10 - 22 = -12. The length has to be held at 1, so that
        // 12 - 11 = 1 point gives 360 rather than a negative result.
        QTest::newRow("narrower, x 12") << 12.0 << 10.0 << 360.0;
    }
    void hueFollowsThePointer()
    {
        QFETCH(qreal, x);
        QFETCH(qreal, width);
        QFETCH(double, expected);
        QCOMPARE(HueTrackSlider::hueAt(x, width), expected);
    }

    void dragWritesWholeDegreesAndAForeignHueStaysAsGiven()
    {
        HueTrackSlider slider;
        slider.resize(382, HueTrackSlider::height);
        // A hue set from code keeps its fraction; only edits by pointer or key land on whole
        // degrees.
        slider.setHue(37.4);
        QCOMPARE(slider.hue(), 37.4);
        // The knob's left edge for 38 degrees is at 38, so its middle is at 38 + 11 = 49, the very
        // point that hueAt maps back to 38.
        QCOMPARE(HueTrackSlider::knobLeft(38, 382), 38.0);
        // Attached after setHue, so the count below covers the drag alone.
        QSignalSpy edited(&slider, &HueTrackSlider::hueEdited);
        // The press already edits, without waiting for a move: 101 - 11 = 90 degrees.
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(101, 21));
        QTest::mouseMove(&slider, QPoint(500, 21));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(500, 21));
        // Three mouse events may give only two edits, 90 and then 360. The pointer at 500 lies
        // past the right end and is clamped, and being let go on the same spot must not report
        // that value a second time.
        QCOMPARE(edited.size(), 2);
        QCOMPARE(edited.at(0).at(0).toDouble(), 90.0);
        QCOMPARE(slider.hue(), 360.0);
    }

    void hueFollowsTheKeys_data()
    {
        QTest::addColumn<double>("hue");
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("expected"); // negative: the key is not the track's
        // The cast to int is needed because the column is declared as int and a Qt::Key would be
        // streamed as a different type.
        QTest::newRow("right, a degree") << 38.0 << int(Qt::Key_Right) << 39.0;
        QTest::newRow("left at the start stays") << 0.0 << int(Qt::Key_Left) << 0.0;
        QTest::newRow("right at the end stays") << 360.0 << int(Qt::Key_Right) << 360.0;
        // 37.6 counts as 38 before the step, so one to the left is 37. Cutting the fraction off
        // first would give 36.
        QTest::newRow("a foreign fraction steps from its whole degree") << 37.6 << int(Qt::Key_Left) << 37.0;
        // A page is ten degrees: 355 + 10 = 365, held at 360.
        QTest::newRow("page up stops at the end") << 355.0 << int(Qt::Key_PageUp) << 360.0;
        QTest::newRow("page down, ten") << 38.0 << int(Qt::Key_PageDown) << 28.0;
        QTest::newRow("home") << 200.0 << int(Qt::Key_Home) << 0.0;
        QTest::newRow("end") << 2.0 << int(Qt::Key_End) << 360.0;
        QTest::newRow("tab is not the track's") << 38.0 << int(Qt::Key_Tab) << -1.0;
    }
    void hueFollowsTheKeys()
    {
        QFETCH(double, hue);
        QFETCH(int, key);
        QFETCH(double, expected);
        HueTrackSlider slider;
        slider.setHue(hue);
        QSignalSpy edited(&slider, &HueTrackSlider::hueEdited);
        // The event is built by hand because its accepted flag is read after delivery. sendEvent
        // hands it straight to the slider, so the slider needs neither to be shown nor to have
        // focus.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&slider, &press);
        // The track takes its own keys even when the hue cannot move, and must leave others
        // unaccepted so that they can be handled elsewhere, as Tab is for moving the focus.
        QCOMPARE(press.isAccepted(), expected >= 0);
        // A key pressed at either end still reports one edit although the value stays the same:
        // Left at 0 gives one signal carrying 0.
        QCOMPARE(edited.size(), expected >= 0 ? 1 : 0);
        QCOMPARE(slider.hue(), expected >= 0 ? expected : hue);
    }

    // The grid's keyboard starts on the folder's glyph, stays inside the 120 glyphs and
    // keeps the cell it is on in view of the popover's scroll area.
    void emojiGridFollowsTheKeys()
    {
        const QStringList &list = FolderAppearancePicker::emojiList();
        FolderAppearancePicker picker;
        // Index 9 is the second cell of the second row, as the grid has eight glyphs to a row;
        // that leaves a row above for the first Up.
        picker.setEmoji(list.at(9));
        picker.resize(400, 60);
        picker.show();
        picker.setEmojiOpen(true);
        FolderEmojiGrid *grid = picker.emojiGrid();
        // Focus arrives only once the window is active and events have been processed, so the test
        // waits for it; keys sent earlier would not prove that opening the grid hands it the
        // focus.
        QVERIFY(QTest::qWaitFor([&] { return grid->hasFocus(); }));
        QCOMPARE(grid->current(), 9);
        QTest::keyClick(grid, Qt::Key_Up);
        // Up goes back one row of eight: 9 - 8 = 1.
        QCOMPARE(grid->current(), 1);
        QTest::keyClick(grid, Qt::Key_Up); // no row above
        QCOMPARE(grid->current(), 1);
        QTest::keyClick(grid, Qt::Key_End);
        QCOMPARE(grid->current(), 119);
        // QScrollArea puts its widget inside a viewport, so the scroll area is the grid's
        // grandparent. If the grid is ever wrapped in a further widget, the cast gives null and
        // the next line fails instead of crashing.
        auto *scroll = qobject_cast<QScrollArea *>(grid->parentWidget()->parentWidget());
        QVERIFY(scroll);
        const QRect last = grid->cellRect(119);
        // cellRect is in the grid's own coordinates, so it is mapped to the viewport first. The
        // whole cell has to be visible, not just its corner.
        QVERIFY(scroll->viewport()->rect().contains(QRect(grid->mapTo(scroll->viewport(), last.topLeft()), last.size())));
        QTest::keyClick(grid, Qt::Key_Right); // no glyph after the last
        QCOMPARE(grid->current(), 119);
        QTest::keyClick(grid, Qt::Key_Left);
        // Left moves from 119 to 118, and Return then picks that glyph and closes the popover in
        // one go.
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(picker.emoji(), list.at(118));
        QVERIFY(!picker.isEmojiOpen());
    }

    void emojiPickerKeepsWhatItCannotDraw()
    {
        const QStringList &list = FolderAppearancePicker::emojiList();
        QCOMPARE(list.size(), 120);
        // This character lies outside the 16-bit range and takes two QChars, so a length of one
        // cannot be used to tell a single glyph.
        const QString smile = QString::fromUtf8("\U0001F642");
        QCOMPARE(FolderAppearancePicker::swatchGlyph(std::nullopt), smile);
        // Text that is no emoji is drawn as the same face as no choice at all; the stored value is
        // a separate matter, checked below.
        QCOMPARE(FolderAppearancePicker::swatchGlyph(QStringLiteral("ab")), smile);

        FolderAppearancePicker picker;
        QSignalSpy changed(&picker, &FolderAppearancePicker::emojiChanged);
        picker.setEmoji(QStringLiteral("ab")); // stored as it is, shown as 🙂
        QCOMPARE(picker.emoji(), QStringLiteral("ab"));
        picker.pick(list.at(3));
        QCOMPARE(picker.emoji(), list.at(3));
        QVERIFY(!picker.isEmojiOpen());
        // Picking nothing clears the choice: emoji() then returns the empty optional and not the
        // face that the swatch shows in its place.
        picker.pick(std::nullopt);
        QCOMPARE(picker.emoji(), std::nullopt);
        // One signal each for setEmoji, the pick of a glyph and the clearing, so setting the value
        // from code is announced as well.
        QCOMPARE(changed.size(), 3);
    }

    // ---- Image file names and formats ----

    void imagesAreOfferedUnderASafeName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("imageURL");
        QTest::addColumn<QString>("fileName"); // null: none stored
        QTest::addColumn<QString>("expected");
        // Outer blanks and the line feed go, the slash and the colon each become a hyphen, and the
        // extension comes from the address's path without its query: jpeg, not "jpeg?token=x".
        QTest::newRow("title with separators and blanks")
            << QStringLiteral("  Trip/Day:1 \n") << QStringLiteral("https://h/a/photo.jpeg?token=x") << QString()
            << QStringLiteral("Trip-Day-1.jpeg");
        // Each forbidden character is replaced on its own and runs are not merged. With no address
        // to take an extension from, png is used.
        QTest::newRow("two neighbours give two hyphens") << QStringLiteral("a<>b") << QString() << QString()
                                                          << QStringLiteral("a--b.png");
        // A record without any title (null here: no item at all) and without an address.
        QTest::newRow("no title, no address") << QString() << QString() << QString()
                                              << QStringLiteral("quorrel-image.png");
        // An address makes a poor file name, so the title is passed over, whatever the case of its
        // scheme, while the extension is still taken from the image's address.
        QTest::newRow("title that is an address") << QStringLiteral("HTTPS://x.y/z") << QStringLiteral("https://h/p.webp")
                                                  << QString() << QStringLiteral("quorrel-image.webp");
        // A usable stored name wins over both title and address and keeps its own extension, even
        // though the address ends in png.
        QTest::newRow("stored name with extension") << QStringLiteral("T") << QStringLiteral("https://h/p.png")
                                                    << QStringLiteral("scan.final.tiff")
                                                    << QStringLiteral("scan.final.tiff");
        QTest::newRow("stored name without full stop is ignored")
            << QStringLiteral("Beach") << QStringLiteral("https://h/p.png") << QStringLiteral("scan")
            << QStringLiteral("Beach.png");
        // Turning separators into hyphens gives "..-..-.config-autostart-x.desktop"; the leading
        // dots and hyphens are then removed, which leaves one plain name with no directory part.
        QTest::newRow("stored name cannot climb out") << QStringLiteral("T") << QString()
                                                      << QStringLiteral("../../.config/autostart/x.desktop")
                                                      << QStringLiteral("config-autostart-x.desktop");
        // Backslashes are treated as separators on every platform, so this becomes
        // "..-..-evil.png" and then "evil.png".
        QTest::newRow("stored name with backslashes") << QStringLiteral("T") << QString()
                                                      << QStringLiteral("..\\..\\evil.png")
                                                      << QStringLiteral("evil.png");
        // This name does hold a full stop, yet nothing is left of it once dots and hyphens are
        // stripped, so the title is used as if no name were stored.
        QTest::newRow("stored name of dots only falls back")
            << QStringLiteral("Beach") << QString() << QStringLiteral("../..") << QStringLiteral("Beach.png");
    }
    void imagesAreOfferedUnderASafeName()
    {
        QFETCH(QString, title);
        QFETCH(QString, imageURL);
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        // A null title stands for a record that holds no library item at all, so suggestedFileName
        // must cope with that as well as with an untitled item.
        const WorkspaceRecord record =
            title.isNull() ? WorkspaceRecord() : WorkspaceRecord::ofLibrary(imageItem(title, imageURL, fileName));
        QCOMPARE(LibraryImageActions::suggestedFileName(record), expected);
    }

    void imageFormatsAreToldByTheirLeadingBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("extension"); // empty: not a picture
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n....", 12) << QStringLiteral("png");
        QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0", 4) << QStringLiteral("jpg");
        QTest::newRow("gif") << QByteArray("GIF89a..") << QStringLiteral("gif");
        // The length is given because the text holds zero bytes; without it QByteArray would stop
        // at the first one and keep only "RIFF".
        QTest::newRow("webp") << QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16) << QStringLiteral("webp");
        // The literal is split so that the hex escape ends at 18; written in one piece, the f of
        // "ftyp" would be read as another hex digit.
        QTest::newRow("heic, which is not decoded here") << QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0", 16)
                                                         << QStringLiteral("heic");
        QTest::newRow("heif by its mif1 brand") << QByteArray("\0\0\0\x18" "ftypmif1", 12) << QStringLiteral("heic");
        // It shares the "ftyp" box with the two rows above, so the box alone decides nothing: the
        // brand in bytes 8 to 11 has to be a picture's.
        QTest::newRow("mp4 is no picture") << QByteArray("\0\0\0\x18" "ftypisom", 12) << QString();
        // Leading blanks are skipped before the tag is looked for, since SVG is text and has no
        // fixed signature at byte 0.
        QTest::newRow("svg") << QByteArray("  <svg xmlns='http://www.w3.org/2000/svg'/>") << QStringLiteral("svg");
        QTest::newRow("empty body") << QByteArray() << QString();
        // This starts with an angle bracket as SVG does, so a server's error page must not pass
        // for a drawing and be saved as one.
        QTest::newRow("an error page") << QByteArray("<html><body>Forbidden</body></html>") << QString();
        QTest::newRow("json") << QByteArray("{\"message\":\"jwt expired\"}") << QString();
        QTest::newRow("riff that is not webp") << QByteArray("RIFF\0\0\0\0WAVEfmt ", 16) << QString();
    }
    void imageFormatsAreToldByTheirLeadingBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, extension);
        const auto format = LibraryImageActions::recognizedFormat(bytes);
        QCOMPARE(format ? format->extension : QString(), extension);
    }

    // ---- CSV ----

    void csvIsReadInOnePass_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<CsvPreview::Rows>("expected");
        using R = CsvPreview::Rows;
        QTest::newRow("empty") << QString() << R{};
        // A row whose cells are all empty is dropped, so separators alone give no rows instead of
        // rows of blanks.
        QTest::newRow("only line ends and commas") << QStringLiteral(",,\r\n\n,\r") << R{};
        QTest::newRow("CR LF") << QStringLiteral("a,b\r\nc,d") << R{{"a", "b"}, {"c", "d"}};
        // The line end after the last row does not open another row.
        QTest::newRow("LF") << QStringLiteral("a,b\nc,d\n") << R{{"a", "b"}, {"c", "d"}};
        QTest::newRow("CR") << QStringLiteral("a,b\rc,d") << R{{"a", "b"}, {"c", "d"}};
        QTest::newRow("CR LF inside quotes stays") << QStringLiteral("\"a\r\nb\",c") << R{{"a\r\nb", "c"}};
        QTest::newRow("doubled quote") << QStringLiteral("\"say \"\"hi\"\"\",x") << R{{"say \"hi\"", "x"}};
        QTest::newRow("comma between quotes") << QStringLiteral("\"1,5\",2") << R{{"1,5", "2"}};
        // A quote switches quoting on and off anywhere in a field, not just at its start: the
        // comma between the two quotes is kept as text and the quotes themselves vanish.
        QTest::newRow("quote in the middle of a field") << QStringLiteral("ab\"c,d\"e") << R{{"abc,de"}};
        // The comma promises a further cell, so the first row has two cells, the second of them
        // empty. Rows are not padded to equal length.
        QTest::newRow("trailing comma") << QStringLiteral("a,\nb") << R{{"a", ""}, {"b"}};
        // The empty line is dropped, but the line with a single space stays, because cells are not
        // trimmed and a space is content.
        QTest::newRow("blank line between") << QStringLiteral("a\n\n \nb") << R{{"a"}, {" "}, {"b"}};
        QTest::newRow("cells are not trimmed") << QStringLiteral(" a , b ") << R{{" a ", " b "}};
        // Without a closing quote, the commas and line ends that follow are all text, so the rest
        // of the input becomes one cell and nothing is lost.
        QTest::newRow("unterminated quote runs to the end") << QStringLiteral("\"a,b\nc") << R{{"a,b\nc"}};
        QTest::newRow("rows of different lengths") << QStringLiteral("a\nb,c,d") << R{{"a"}, {"b", "c", "d"}};
    }
    void csvIsReadInOnePass()
    {
        QFETCH(QString, text);
        QFETCH(CsvPreview::Rows, expected);
        QCOMPARE(CsvPreview::parse(text), expected);
        // The background variant has to give the same rows as the direct call for every row of the
        // table.
        QCOMPARE(run(CsvPreview::parseInBackground(text)).value, expected);
    }

    void columnsAreLettered_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0 << QStringLiteral("A");
        QTest::newRow("25") << 25 << QStringLiteral("Z");
        QTest::newRow("26") << 26 << QStringLiteral("AA");
        QTest::newRow("27") << 27 << QStringLiteral("AB");
        // There are 26 one-letter and 26 * 26 = 676 two-letter labels, 702 in all, so index 701 is
        // the last of them and 702 starts the three-letter ones. This is not plain base 26, as
        // there is no letter for zero.
        QTest::newRow("701") << 701 << QStringLiteral("ZZ");
        QTest::newRow("702") << 702 << QStringLiteral("AAA");
        QTest::newRow("-1") << -1 << QString();
    }
    void columnsAreLettered()
    {
        QFETCH(int, index);
        QFETCH(QString, expected);
        QCOMPARE(CsvPreview::columnLabel(index), expected);
    }

    // A cell is one line: a text with a line break shows its first line and the ellipsis, never
    // two lines squeezed into the row.
    void aCellIsOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Item") << QStringLiteral("Item");
        QTest::newRow("line feed") << QStringLiteral("Item\nmore") << QStringLiteral("Item…");
        QTest::newRow("carriage return and line feed") << QStringLiteral("Item\r\nmore") << QStringLiteral("Item…");
        // The first line is empty here, so the ellipsis alone shows that there is more text.
        QTest::newRow("break first") << QStringLiteral("\nmore") << QStringLiteral("…");
    }
    void aCellIsOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const QFont font = DS::font(12);
        // A width of 134 has room for the short texts in the table, so an ellipsis there comes
        // from the line break and not from a lack of space.
        QCOMPARE(CsvPreview::cellLine(text, font, 134), shown);
        // Too narrow for the line: cut at the tail, still one line.
        const QString cut = CsvPreview::cellLine(QStringLiteral("A rather long first line\nsecond"), font, 60);
        QVERIFY(!cut.contains(u'\n') && cut.endsWith(QChar(0x2026)));
    }

    void tableCutsRowsAndColumnsAndSaysSo_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns"); // of the last row; the others have one
        QTest::addColumn<int>("shownRows");
        QTest::addColumn<int>("shownColumns");
        QTest::addColumn<QString>("notice");
        const QString template_ = QStringLiteral("Showing the first {rows} of {total} rows.");
        QTest::newRow("exactly 10,000 rows") << 10000 << 1 << 10000 << 1 << QString();
        QTest::newRow("10,001 rows") << 10001 << 1 << 10000 << 1
                                     << QStringLiteral("Showing the first 10,000 of 10,001 rows.");
        // Only the last row is wide, so the column count has to come from the longest of all the
        // rows; judging by the first row would show a single column.
        QTest::newRow("one very wide last row") << 3 << 5000 << 3 << CsvTableModel::maxColumns
                                                << QStringLiteral("Showing the first 1,000 of 5,000 columns.");
    }
    void tableCutsRowsAndColumnsAndSaysSo()
    {
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(int, shownRows);
        QFETCH(int, shownColumns);
        QFETCH(QString, notice);
        // Set before the table is built, because the expected notices group digits in the English
        // way, as in 10,000; under another default locale they would read differently.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        CsvPreview::Rows data(rows, QStringList{QStringLiteral("x")});
        data.last() = QStringList(columns, QStringLiteral("y"));
        SpreadsheetPreviewTable table(QStringLiteral("Showing the first {rows} of {total} rows."));
        table.setRows(data);
        QCOMPARE(table.model()->rowCount(), shownRows);
        QCOMPARE(table.model()->columnCount(), shownColumns);
        QCOMPARE(table.notice(), notice);
        // The first row is short: its missing cells read empty, not out of range.
        QCOMPARE(table.model()->index(0, shownColumns - 1).data().toString(),
                 shownColumns == 1 ? QStringLiteral("x") : QString());
        // The default locale belongs to the whole process, so it is put back for the tests that
        // run after this row.
        QLocale::setDefault(QLocale::system());
    }

    void previewNumbersFollowTheLocale()
    {
        const QString tpl = QStringLiteral("{rows}/{total}");
        // German groups digits with a full stop. The shown count is capped at 10,000 while the
        // total keeps its real value.
        QCOMPARE(SpreadsheetPreviewTable::rowNotice(tpl, 12345, QLocale(QLocale::German)), QStringLiteral("10.000/12.345"));
        // Exactly at the limit nothing is cut, so there is no notice at all rather than an empty
        // text.
        QCOMPARE(SpreadsheetPreviewTable::rowNotice(tpl, 10000, QLocale(QLocale::German)), std::nullopt);
    }

    void cellTipsAreNeverMarkup()
    {
        CsvTableModel model;
        model.setRows({{QStringLiteral("<img src=x>")}});
        // Qt draws a tooltip as rich text when it looks like markup, so a cell from a foreign file
        // could otherwise load an image or change how the tip looks.
        const QString tip = model.index(0, 0).data(Qt::ToolTipRole).toString();
        QVERIFY(!tip.contains(QStringLiteral("<img")));
        QVERIFY(tip.contains(QStringLiteral("&lt;img src=x&gt;")));
    }

    void latestTextWinsWhileParsing()
    {
        SpreadsheetPreviewTable table(QStringLiteral("{rows} {total}"));
        QSignalSpy ready(&table, &SpreadsheetPreviewTable::rowsReady);
        table.loadText(QStringLiteral("old,text\n"));
        // Called before the first parse is awaited, so two parses may be under way and the order
        // in which they finish is open.
        table.loadText(QStringLiteral("new\n"));
        // A parse that is done before it is awaited delivers its rows inside loadText, while
        // its text is still the latest: the old rows may show for a moment, never after the new.
        const CsvPreview::Rows latest{{QStringLiteral("new")}};
        // Retries while events are processed, since the rows come in after loadText returns. It
        // waits for the content and not for a signal count, as the first signal may belong to the
        // old text.
        QTRY_COMPARE(table.model()->rows(), latest);
        const qsizetype shown = ready.size();
        // One signal means that the old result was discarded, two that it was delivered before the
        // second text was loaded.
        QVERIFY(shown == 1 || shown == 2);
        // Gives a slow parse of the old text time to arrive. A further signal or changed rows
        // after this wait would mean that it had overwritten the new text.
        QTest::qWait(50);
        QCOMPARE(ready.size(), shown);
        QCOMPARE(table.model()->rows(), latest);
    }
};

// Creates the QApplication that the widgets need and runs the slots. The moc file has to be
// included after it because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLibrarySheets)
#include "tst_library_sheets.moc"
