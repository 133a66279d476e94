// The application object: an exception that escapes an event handler is
// shown to the user, and the program runs on.
#pragma once

#include <QApplication>

class TApplication : public QApplication {
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// The program's folders: the user's data folder, $XDG_DATA_HOME/brunavelo
// (~/.local/share/brunavelo by default), and the installed characters.
QString dataFolder();
QString charactersFolder();
