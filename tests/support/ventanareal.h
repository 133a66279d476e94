// The program's window without start-up, on the real character service and
// the shipped characters; error reports collected instead of shown.
#pragma once

#include "app/ubrunavelo18.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "character/paginapersonaje.h"
#include "tests/service/servicefixture.h"
#include "tests/support/pulsar.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <functional>
#include <memory>

struct VentanaReal {
    ServiceFixture s;
    QTemporaryDir datos;
    std::unique_ptr<TForm1> form;
    QStringList errores;
    // ajustar may change the options (the clock, say) before the window is made.
    explicit VentanaReal(const std::function<void(Form1Options &)> &ajustar = {})
    {
        TForm1::errorReporter = [this](const QString &m) { errores << m; };
        Form1Options o;
        o.dirprograma = datos.path();
        o.dirpersonajes = QCoreApplication::applicationDirPath() + QStringLiteral("/characters/");
        o.agent = &s.service;
        o.runStartup = false;
        if (ajustar)
            ajustar(o);
        form = std::make_unique<TForm1>(o);
    }
    ~VentanaReal()
    {
        form.reset();
        TForm1::errorReporter = nullptr;
    }
    // "&Mostrar" on the "Personaje" page with the recognition mode modo in
    // Edit7, pressed as a user does; false when no character came.
    bool mostrarconmodo(const QString &modo)
    {
        form->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
        form->paginas().paginapersonaje->Edit7->setText(modo);
        if (!pulsar(form->controles().TabPersonaje, "Button1") || !form->voz->personaje())
            return false;
        s.character = static_cast<ServiceCharacter *>(form->voz->personaje());
        return true;
    }
    ServiceCharacter *mostrar()
    {
        form->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
        form->paginas().paginapersonaje->Edit7->clear();
        form->paginas().paginapersonaje->Button1Click();
        s.character = static_cast<ServiceCharacter *>(form->voz->personaje());
        return s.character;
    }
};
