// The reference for the cold-start benchmark: a process that links nothing but
// Qt Widgets and shows an empty window. It prints "painted" once the window's
// first paint event has been delivered, then quits.

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <utility>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1320, 840);
    struct Painted : QObject {
        std::function<void()> done;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && done)
                QMetaObject::invokeMethod(qApp, std::exchange(done, {}), Qt::QueuedConnection);
            return false;
        }
    } painted;
    painted.done = [] {
        std::printf("painted\n");
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    window.installEventFilter(&painted);
    window.show();
    return app.exec();
}
