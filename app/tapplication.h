// The application object: an exception that escapes an event handler is
// shown to the user, and the program runs on. It needs nothing of the
// program's window, so the executable can make it before the program is
// loaded.
#pragma once

#include <QApplication>

#include <functional>

class TApplication : public QApplication {
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
    // Shows what went wrong; the program sets it once it is loaded.
    // Unset, the message goes to standard error.
    std::function<void(const QString &)> reportar;
};

// The user's data folder: $XDG_DATA_HOME/brunavelo (~/.local/share/brunavelo by default).
QString dataFolder();
