// The baseline: a bare Qt program that only shows a tray icon.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QPixmap p(16, 16);
    p.fill(Qt::blue);
    QSystemTrayIcon icon{QIcon(p)};
    icon.show();
    return app.exec();
}
