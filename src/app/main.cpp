#include "UiVersion.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorrel"));
    QApplication::setOrganizationName(QStringLiteral("Quorrel"));
    QApplication::setApplicationDisplayName(Ui::applicationDisplayName());
    QLabel window(QStringLiteral("Quorrel"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(1320, 840);
    window.setMinimumSize(1080, 660);
    window.show();
    return app.exec();
}
