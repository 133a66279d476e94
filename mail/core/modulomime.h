// What the message parser module offers the program (see mensajeperezoso.cpp).
#pragma once

#include "mail/core/mensaje.h"

struct FuncionesMime {
    CabeceraCorreo (*leecabecera)(const QByteArray &crudo);
    MensajeCorreo (*leemensaje)(const QByteArray &crudo);
    QString (*textocharset)(const QByteArray &bytes, const QByteArray &charset);
    QString (*documentovisor)(const QList<ParteCorreo> &textos);
};
