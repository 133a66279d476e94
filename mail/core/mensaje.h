// What the program reads of a mail message, parsed by GMime.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct CabeceraCorreo {
    QString asunto;  // decoded
    QString desde;   // "Name <address>", or the bare address
    QString fecha;   // "dd/mm/yy" in local time; empty when missing or unreadable
};

struct ParteCorreo {
    QString tipo;  // "text/plain", "image/png", ...
    bool texto = false;
    bool html = false;
    bool adjunto = false;  // by its Content-Disposition
    QString contenido;     // the decoded text of a text part
};

struct MensajeCorreo {
    // A message that is not multipart has no parts, only its body.
    bool conpartes = false;
    QString cuerpo;
    bool cuerpohtml = false;
    QList<ParteCorreo> partes;  // leaves in order, containers left out
};

// Headers alone (a "TOP n 0" reply) or a whole message.
CabeceraCorreo leecabecera(const QByteArray &crudo);
MensajeCorreo leemensaje(const QByteArray &crudo);

// Bytes in a named character set; an unknown set, or bytes that do not fit
// it, are read as UTF-8 when valid, otherwise as Windows-1252.
QString textocharset(const QByteArray &bytes, const QByteArray &charset);

// The viewer's document for some texts: HTML as it is, plain text escaped
// and kept as written (line breaks, "<" and all).
QString documentovisor(const QList<ParteCorreo> &textos);
