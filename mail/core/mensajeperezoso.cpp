// The message parser the program uses: the module that links GMime, loaded
// the first time a message is read (mensaje.cpp is built into it).
#include "base/modulo.h"
#include "mail/core/modulomime.h"

#include <stdexcept>

namespace {

const FuncionesMime &mime()
{
    static const FuncionesMime *f = [] {
        QString error;
        using Entrada = const FuncionesMime *(*)();
        auto entrada = reinterpret_cast<Entrada>(
            entradamodulo(QStringLiteral(BRUNAVELO_MIME_FILE), "brunavelo_mime", &error));
        return entrada ? entrada() : nullptr;
    }();
    if (!f)
        throw std::runtime_error("No se ha podido cargar el lector de mensajes de correo del programa.");
    return *f;
}

} // namespace

CabeceraCorreo leecabecera(const QByteArray &crudo)
{
    return mime().leecabecera(crudo);
}

MensajeCorreo leemensaje(const QByteArray &crudo)
{
    return mime().leemensaje(crudo);
}

QString textocharset(const QByteArray &bytes, const QByteArray &charset)
{
    return mime().textocharset(bytes, charset);
}

QString documentovisor(const QList<ParteCorreo> &textos)
{
    return mime().documentovisor(textos);
}
