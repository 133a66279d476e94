// The application object: an exception that escapes an event handler is
// shown to the user, and the program runs on. It needs nothing of the
// program's window, so the executable can make it before the program is
// loaded.
#pragma once

#include <QApplication>
#include <QLocale>

#include <functional>

class TApplication : public QApplication {
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
    // Shows what went wrong; the program sets it once it is loaded.
    // Unset, the message goes to standard error.
    std::function<void(const QString &)> reportar;
};

// Qt's own words (file dialogs, message boxes, a text box's menu) in
// Spanish: the user's Spanish variant, Spain's for any other locale. False,
// with a warning, when Qt's translations are not installed.
QLocale idiomaqt(const QLocale &usuario);
bool traducirqt(QCoreApplication &app);

// The window system to ask Qt for, from the session's environment, before
// the application is made: "xcb" in a Wayland session that has XWayland
// (a Wayland client cannot place its own windows, and the character must
// stand where the user put it), "wayland" in one without it; empty when the
// user chose one (QT_QPA_PLATFORM) or Qt's own choice is right.
QByteArray plataformaelegida(const QByteArray &qpa, const QByteArray &wayland, const QByteArray &display);

// The user's data folder: $XDG_DATA_HOME/brunavelo (~/.local/share/brunavelo by default).
QString dataFolder();
