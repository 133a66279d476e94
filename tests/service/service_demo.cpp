// Puts a character on the screen for looking at it: service_demo NAME
// [ANIMATION|say:TEXT|think:TEXT|wav:FILE|gallery|settings]... ; quits after
// the last request unless DEMO_STAY is set.
#include "character/service/service.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

// Loads the named character, Merlin by default, from NAME.acs, places and optionally scales it,
// shows it, then queues each later argument as a request. After every finished request it waits
// 300 ms and quits if the character is idle and DEMO_STAY is unset.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    CharacterService service;
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Merlin");
    try {
        service.CharactersLoad(name, name + QStringLiteral(".acs"));
        auto *c = static_cast<ServiceCharacter *>(service.CharactersItem(name));
        // An unset DEMO_X or DEMO_Y reads as 0, which puts the character at the top left.
        c->setLeft(qEnvironmentVariableIntValue("DEMO_X"));
        c->setTop(qEnvironmentVariableIntValue("DEMO_Y"));
        if (qEnvironmentVariableIsSet("DEMO_SCALE")) {
            // The scale applies to the original size, so DEMO_SCALE=0.5 halves both sides.
            c->setHeight(int(c->OriginalHeight() * qEnvironmentVariable("DEMO_SCALE").toDouble()));
            c->setWidth(int(c->OriginalWidth() * qEnvironmentVariable("DEMO_SCALE").toDouble()));
        }
        c->Show(false);
        for (int i = 2; i < argc; ++i) {
            const QString a = QString::fromLocal8Bit(argv[i]);
            // Prefixes are checked in this order; any other argument is played as an animation
            // name.
            if (a.startsWith(u"say:"))
                c->Speak(a.mid(4));
            else if (a.startsWith(u"think:"))
                c->Think(a.mid(6));
            else if (a == u"gallery")
                service.ShowDefaultCharacterProperties(10, 10);
            else if (a == u"settings")
                service.ShowPropertySheet();
            else if (a.startsWith(u"wav:"))
                c->Speak(QString(), a.mid(4));
            else
                c->Play(a);
        }
        QObject::connect(c, &ServiceCharacter::requestFinished, &app, [c, &app] {
            // The 300 ms pause lets a following queued request start, so the app quits only when
            // nothing remains.
            QTimer::singleShot(300, &app, [c, &app] {
                if (!c->busy() && !qEnvironmentVariableIsSet("DEMO_STAY"))
                    app.quit();
            });
        });
    } catch (const AgentError &e) {
        // A load failure exits before the event loop starts.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return app.exec();
}
