/*
 * Builds the pieces of the printed report. A fixed HTML template holds <#NAME> tags, which
 * expandirplantilla replaces through a handler the caller supplies. lineasinforme makes the table
 * rows that fill such a tag, expandircodigos turns a header or footer code string into left,
 * centre and right margins, and bmp16 encodes an image as the bytes of a 16-bit BMP file.
 */
#include "report/core/informe.h"

#include <QLocale>
#include <QtEndian>

QString plantillainforme()
{
    static const char *const lineas[] = {
        "<html>",
        "<head>",
        "<title>Pagina nueva 2</title>",
        "</head>",
        "",
        "<body>",
        "<p>",
        "<img border=\"0\" src=\"file:///<#TAGCALEND>\" width=\"209\" height=\"185\"><br>",
        "<hr>",
        "<#TAGDIA>",
        "<hr>",
        "</p>",
        "<table border=\"1\" cellpadding=\"2\" style=\"border-collapse: collapse\" "
        "bordercolor=\"#111111\" width=\"101%\">",
        "<tr>",
        " <th bgcolor=\"#C0C0C0\">Nº</th><th bgcolor=\"#C0C0C0\">Tarea</th  bgcolor=\"#C0C0C0\">"
        "<th  bgcolor=\"#C0C0C0\">Fecha</th><th  bgcolor=\"#C0C0C0\">A</th>"
        "<th  bgcolor=\"#C0C0C0\">P</th>",
        " </tr>",
        " <#TAGLINEAS>",
        "</table>",
        "</body>",
        "</html>",
    };
    QString s;
    // Every line, the last one included, ends in CR LF.
    for (const char *l : lineas)
        s += QString::fromUtf8(l) + QStringLiteral("\r\n");
    return s;
}

// Copies the text up to each "<#", asks handler about the tag's name, and puts its answer in place
// of the whole tag, parameters and both brackets included. Example: "a<#TAGDIA x>b", with the
// handler answering "lunes", gives "alunesb". A "<#" with no later ">" is copied as plain text
// along with the rest.
QString expandirplantilla(const QString &plantilla,
                          const std::function<QString(const QString &tag)> &handler)
{
    QString out;
    out.reserve(plantilla.size());
    qsizetype i = 0;
    while (i < plantilla.size()) {
        const qsizetype open = plantilla.indexOf(QLatin1String("<#"), i);
        const qsizetype close = open < 0 ? -1 : plantilla.indexOf(QLatin1Char('>'), open + 2);
        if (close < 0) {
            out += plantilla.mid(i);
            break;
        }
        out += plantilla.mid(i, open - i);
        // The name runs to the first blank; what follows it are parameters.
        const QString dentro = plantilla.mid(open + 2, close - open - 2);
        qsizetype fin = 0;
        while (fin < dentro.size() && !dentro.at(fin).isSpace())
            ++fin;
        // The handler runs once per tag, in the order the tags appear; an empty name is still
        // passed to it.
        out += handler(dentro.left(fin));
        i = close + 1;
    }
    return out;
}

QString lineasinforme(const QVector<QStringList> &lineas)
{
    QString s;
    for (const QStringList &l : lineas) {
        // Missing cells come out empty, and cells past the fifth are dropped: a list of three
        // items gives three filled cells and two empty ones.
        const auto celda = [&l](int c) { return c < l.size() ? l.at(c) : QString(); };
        s += QStringLiteral("<tr>");
        for (int c = 0; c < 4; ++c)
            s += QStringLiteral("<td>") + celda(c) + QStringLiteral("</td>");
        s += QStringLiteral("<td width=\"6%\">") + celda(4) + QStringLiteral("</td>");
        s += QStringLiteral("</tr>");
    }
    return s;
}

Margenes expandircodigos(const QString &codigos, const DatosPagina &d)
{
    const QLocale es(QLocale::Spanish, QLocale::Spain);
    QStringList partes{QString()};
    for (qsizetype i = 0; i < codigos.size(); ++i) {
        const QChar c = codigos.at(i);
        // A lone "&" at the very end is kept as a plain character.
        if (c != QLatin1Char('&') || i + 1 == codigos.size()) {
            partes.last() += c;
            continue;
        }
        const char k = codigos.at(++i).toLatin1();
        QString &p = partes.last();
        switch (k) {
        case 'w': p += d.titulo; break;
        case 'u': p += d.direccion; break;
        case 'd': p += d.momento.date().toString(QStringLiteral("dd/MM/yy")); break;
        case 'D': p += es.toString(d.momento.date(), QLocale::LongFormat); break;
        case 't': p += d.momento.time().toString(QStringLiteral("HH:mm:ss")); break;
        case 'T': p += d.momento.time().toString(QStringLiteral("HH:mm")); break;
        case 'p': p += QString::number(d.pagina); break;
        case 'P': p += QString::number(d.paginas); break;
        case '&': p += QLatin1Char('&'); break;
        // &b ends the current margin text and starts the next one.
        case 'b': partes.append(QString()); break;
        // An unknown code is kept as written, both the "&" and the letter.
        default: p += c; p += codigos.at(i); break;
        }
    }
    Margenes m;
    m.izquierda = partes.value(0);
    // One part fills the left only, and two fill left and right. Three or more fill left, centre
    // and right, with the extra parts joined onto the right: "a&bb&bc&bd" gives a, b and "cd".
    if (partes.size() == 2) {
        m.derecha = partes.at(1);
    } else if (partes.size() >= 3) {
        m.centro = partes.at(1);
        m.derecha = partes.mid(2).join(QString());
    }
    return m;
}

QByteArray bmp16(const QImage &image)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB16);
    const int w = img.width(), h = img.height();
    // Each row is padded to a multiple of four bytes: a width of 3 takes 6 bytes, padded to 8.
    const quint32 fila = (quint32(w) * 2 + 3) & ~quint32(3);
    // The 12 bytes after the two headers hold the three colour masks written below.
    const quint32 cabeceras = 14 + 40 + 12;
    const quint32 datos = fila * quint32(h);
    // The buffer is zero-filled, so the row padding and the header fields not set below stay 0.
    QByteArray out(int(cabeceras + datos), '\0');
    uchar *p = reinterpret_cast<uchar *>(out.data());
    const auto u16 = [&p](int at, quint16 v) { qToLittleEndian(v, p + at); };
    const auto u32 = [&p](int at, quint32 v) { qToLittleEndian(v, p + at); };
    // File header.
    p[0] = 'B';
    p[1] = 'M';
    u32(2, cabeceras + datos);
    u32(10, cabeceras);
    // Information header: positive height, so the rows go bottom-up.
    u32(14, 40);
    u32(18, quint32(w));
    u32(22, quint32(h));
    u16(26, 1);
    u16(28, 16);
    u32(30, 3);  // BI_BITFIELDS
    u32(34, datos);
    u32(38, 3780);  // 96 dots per inch
    u32(42, 3780);
    // The masks of red, green and blue.
    u32(54, 0xF800);
    u32(58, 0x07E0);
    u32(62, 0x001F);
    for (int y = 0; y < h; ++y) {
        // File row y takes image row h-1-y, the bottom-up order that the positive height declares.
        const auto *src = reinterpret_cast<const quint16 *>(img.constScanLine(h - 1 - y));
        uchar *dst = p + cabeceras + fila * quint32(y);
        for (int x = 0; x < w; ++x)
            qToLittleEndian(src[x], dst + 2 * x);
    }
    return out;
}
