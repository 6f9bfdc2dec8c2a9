// A Qt plugin the installed application loads when told to (QT_PLUGIN_PATH and
// QT_QPA_GENERIC_PLUGINS=quorrelprobe): it watches the real program from inside,
// with nothing but Qt's own calls, and acts as a user would. Each step it sees is
// a line in the file QUORREL_PROBE_REPORT names; installed_app.sh reads it.
//
// sign-in page shown -> its button pressed (the browser approves the request)
// -> the workspace shown -> a new tab -> a web address typed and opened -> the
// browser module mapped and the web view shown. The program then quits.

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGenericPlugin>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace {

// Gives the first match, or null when there is none, which callers take as "try again at the next
// tick". Widgets are looked up afresh instead of being kept, as the application may delete them
// between ticks.
QWidget *visibleWidget(const std::function<bool(QWidget *)> &matches)
{
    const auto widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets)
        if (widget->isVisible() && matches(widget))
            return widget;
    return nullptr;
}

QWidget *visibleNamed(const QString &name)
{
    return visibleWidget([&](QWidget *w) { return w->objectName() == name; });
}

// Matching by class name through the meta-object keeps the probe from needing the application's
// headers. Subclasses match too.
QWidget *visibleOfClass(const char *className)
{
    return visibleWidget([&](QWidget *w) { return w->inherits(className); });
}

// Every file of the process's memory map whose path contains `part`.
QStringList mappedFiles(const QString &part)
{
    QStringList found;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return found;
    // A line holds addresses, flags and numbers before the path, so the first " /" marks where the
    // path begins. Lines without one, such as [heap], are skipped. A library is usually mapped in
    // several pieces, hence the check for duplicates.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf(" /");
        if (slash < 0)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash + 1).trimmed());
        if (path.contains(part) && !found.contains(path))
            found.append(path);
    }
    return found;
}

// A state machine driven by a timer. Each tick looks for what the current stage waits for and
// returns at once if it is absent, so the application's event loop keeps running between looks.
class Probe : public QObject {
public:
    Probe()
    {
        m_timer.setInterval(100);
        connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
        m_timer.start();
    }

private:
    // The order matters: step() uses the value as an index into its list of names for the timeout
    // message.
    enum class Stage { signIn, workspace, blankTab, module, done };

    // The file is opened and closed for each line, so earlier lines survive if the program dies
    // later. If it can't be opened, the line still goes to the log.
    void report(const QString &line)
    {
        QFile file(qEnvironmentVariable("QUORREL_PROBE_REPORT"));
        if (file.open(QIODevice::Append | QIODevice::Text))
            file.write(line.toUtf8() + '\n');
        qInfo("probe: %s", qPrintable(line));
    }

    void finish(const QString &line)
    {
        report(line);
        m_stage = Stage::done;
        m_timer.stop();
        // Exiting is queued so that the current step can return first. The exit code is 0 after a
        // timeout as well, so the outcome has to be read from the report.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }

    void step()
    {
        // One limit of 120 seconds covers the whole run, not each stage.
        if (m_deadline.hasExpired()) {
            static const char *names[] = {"the sign-in page", "the workspace", "the new tab", "the browser module", ""};
            finish(QStringLiteral("timed out waiting for %1").arg(QLatin1String(names[int(m_stage)])));
            return;
        }
        switch (m_stage) {
        case Stage::signIn: {
            QWidget *button = visibleNamed(QStringLiteral("signInAction"));
            if (!button)
                return;
            QWidget *page = button->parentWidget();
            // The button counts only inside an AuthView; with no such ancestor the probe goes on
            // waiting.
            while (page && !page->inherits("AuthView"))
                page = page->parentWidget();
            if (!page)
                return;
            report(QStringLiteral("sign-in page shown"));
            if (auto *press = qobject_cast<QAbstractButton *>(button))
                press->click();
            m_stage = Stage::workspace;
            return;
        }
        case Stage::workspace: {
            if (!visibleOfClass("WorkspaceRoot"))
                return;
            const auto buttons = QApplication::allWidgets();
            for (QWidget *w : buttons)
                if (w->objectName() == QLatin1String("detailNewTab"))
                    if (auto *press = qobject_cast<QAbstractButton *>(w)) {
                        report(QStringLiteral("workspace shown"));
                        press->click();
                        m_stage = Stage::blankTab;
                        return;
                    }
            return;
        }
        case Stage::blankTab: {
            QWidget *page = visibleNamed(QStringLiteral("blankTabPage"));
            auto *field = page ? page->findChild<QLineEdit *>() : nullptr;
            if (!field)
                return;
            report(QStringLiteral("new tab shown"));
            // Typed, as a user would: the page follows what is typed, not what is set.
            field->setFocus();
            // A single key press carries the whole address as its text, which the line edit
            // inserts as user input. sendEvent() returns after delivery, so the address is in
            // place before Return arrives.
            QKeyEvent type(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, qEnvironmentVariable("QUORREL_PROBE_PAGE"));
            QCoreApplication::sendEvent(field, &type);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &enter);
            m_stage = Stage::module;
            return;
        }
        case Stage::module: {
            // Checked before the web view, so that a failed module ends the run with its reason
            // instead of waiting for the deadline.
            if (QWidget *unavailable = visibleNamed(QStringLiteral("browserUnavailable"))) {
                const auto *detail = unavailable->findChild<QWidget *>(QStringLiteral("browserUnavailableDetail"));
                finish(QStringLiteral("web view unavailable: %1")
                           .arg(detail ? detail->property("text").toString() : QString()));
                return;
            }
            if (!visibleOfClass("QWebEngineView"))
                return;
            for (const QString &path : mappedFiles(QStringLiteral("quorrel_browser.so")))
                report(QStringLiteral("browser module: ") + path);
            const QString build = qEnvironmentVariable("QUORREL_PROBE_BUILD_DIR");
            // The added slash keeps a folder such as /work/build from also matching /work/build2.
            if (!build.isEmpty())
                for (const QString &path : mappedFiles(build + u'/'))
                    report(QStringLiteral("from the build folder: ") + path);
            finish(QStringLiteral("web view shown"));
            return;
        }
        case Stage::done: return;
        }
    }

    QTimer m_timer;
    Stage m_stage = Stage::signIn;
    // Starts counting when the probe is constructed.
    QDeadlineTimer m_deadline{120000};
};

} // namespace

class InstalledAppProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "InstalledAppProbe.json")
public:
    // Both arguments are ignored, since there is just one kind of probe. It has no parent, so the
    // caller receives ownership.
    QObject *create(const QString &, const QString &) override { return new Probe; }
};

#include "InstalledAppProbe.moc"
