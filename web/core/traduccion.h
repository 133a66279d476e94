// The translator's rules without widgets: the two tables of language pairs,
// the request addresses, and cutting the translation out of an answer page.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace traduccion {

// One language pair: the service's code and its caption in the list.
struct Par {
    QString codigo;
    QString titulo;
};

// "Metodo 1" (12 pairs, codes like "en|es") and "Metodo 2" (35 pairs, codes
// like "en_es"), in list order, captions exactly as shown.
const QList<Par> &metodo1();
const QList<Par> &metodo2();
QStringList codigos(const QList<Par> &tabla);
QStringList titulos(const QList<Par> &tabla);

// The markers wrapped around the source text.
inline const QString kInicio = QStringLiteral("(((1))) ");
inline const QString kFin = QStringLiteral(" (((2)))");
QString envuelve(const QString &texto);

// Position of texto among the captions, exact apart from letter case; -1
// when it is none of them.
int posicion(const QStringList &titulos, const QString &texto);

// The request address for the wrapped text and a pair code: method 0 asks
// "/translate_t", method 1 "/babelfish/tr". Every value is percent-encoded,
// so "&", "#", "+" and "%" in a text reach the service as text.
QUrl peticion(int metodo, const QUrl &servidor, const QString &envuelto, const QString &codigo);
// The address of a page translated from Spanish to English by the service.
QUrl paginatraducida(const QUrl &servidor, const QString &direccion);

// What extraetraduccion finds in a page's text: the part between the first
// start marker and the first end marker (empty when the end comes first),
// found ignoring the case of the letters a to z. encontrado is false when
// either marker is missing.
struct Extraccion {
    QString texto;
    bool encontrado = false;
};
Extraccion extrae(const QString &pagina, const QString &inicio, const QString &fin);

// The bytes of a fetched page as text: the charset of its Content-Type or of
// its markup, else UTF-8 when valid, else Windows-1252.
QString decodifica(const QByteArray &cuerpo, const QByteArray &tipo);

// The line after the translation that lists the words which came back
// untranslated, separated by ", "; and those words, read from a page's text
// after the end marker (empty when there is no such line).
inline const QString kSinTraducir = QStringLiteral("Palabras sin traducir: ");
QStringList sintraducir(const QString &pagina, const QString &fin);

// A pair code of either table split into its two languages ("en|es",
// "en_es"); false when the code has another shape.
bool partecodigo(const QString &codigo, QString *de, QString *a);

} // namespace traduccion
