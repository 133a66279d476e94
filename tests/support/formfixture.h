// A main window on a temporary data folder with a recording character
// service, and error reports collected instead of shown.
#pragma once

#include "app/ubrunavelo18.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "agenda/core/guardadotareas.h"
#include "agenda/marks/paginaanuario.h"
#include "agenda/marks/paginacalendario.h"
#include "agenda/recordatorio.h"
#include "app/paginapersonalizar.h"
#include "mail/paginacorreo.h"
#include "utilities/paginautilidades.h"
#include "web/paginatraductor.h"
#include "web/paginawww.h"
#include "tests/support/recordingagent.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

struct FormFixture {
    QTemporaryDir dir;
    QTemporaryDir chars;
    RecordingAgent agent;
    QStringList errors;
    std::unique_ptr<TForm1> form;
    static inline const QDate kHoy{2026, 12, 15};  // a Tuesday
    // The window's clock: a fixed moment, so no test races midnight.
    QDateTime ahora{kHoy, QTime(10, 0)};

    FormFixture()
    {
        TForm1::errorReporter = [this](const QString &m) { errors.append(m); };
    }
    ~FormFixture() { form.reset(); TForm1::errorReporter = nullptr; }

    QString dataPath(const QString &file) const { return dir.path() + '/' + file; }

    // A settings file as a later start finds it (the first start, with no
    // file, asks the user's name).
    void conajustes(const QByteArray &texto = QByteArray())
    {
        QFile f(dataPath(QStringLiteral("brunavelo.ini")));
        if (f.open(QIODevice::WriteOnly))
            f.write(texto);
    }

    // Builds the window; with startup, the whole start-up sequence runs.
    TForm1 *make(bool startup = true)
    {
        Form1Options o;
        o.dirprograma = dir.path();
        o.dirpersonajes = chars.path() + '/';
        o.agent = &agent;
        o.runStartup = startup;
        o.reloj = [this] { return ahora; };
        form = std::make_unique<TForm1>(o);
        return form.get();
    }
};

// What the character was asked to say, in order, without leading speech tags.
inline QStringList hablado(const QStringList &calls)
{
    static const QRegularExpression tags(QStringLiteral("^(\\\\[A-Za-z]+=[^\\\\]*\\\\)*"));
    QStringList out;
    for (const QString &c : calls)
        if (c.startsWith(QStringLiteral("Speak ")))
            out.append(c.mid(6).remove(tags));
    return out;
}
