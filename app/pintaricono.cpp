// Build tool: draws the tray icon's SVG at the given sizes into a C++ header
// of pixel tables,
//   brunavelo_pintaricono SVG HEADER SIZE...
// The executable shows its tray icon from those tables: no SVG plugin or
// library, no picture reader, nothing to decode before the icon is up.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SVG HEADER SIZE...\n", argv[0]);
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    QByteArray texto = "// Drawn from " + QByteArray(argv[1]).split('/').last()
                       + " by brunavelo_pintaricono at build time.\n#pragma once\n\nnamespace iconobandeja {\n";
    QByteArray lista;
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int lado = QByteArray(argv[i]).toInt(&ok);
        if (!ok || lado <= 0 || lado > 256) {
            std::fprintf(stderr, "%s: bad size %s\n", argv[0], argv[i]);
            return 2;
        }
        QImage imagen(lado, lado, QImage::Format_ARGB32_Premultiplied);
        imagen.fill(Qt::transparent);
        QPainter p(&imagen);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
        p.end();
        const QByteArray nombre = "lado" + QByteArray::number(lado);
        texto += "inline constexpr unsigned int " + nombre + "[] = {";
        for (int y = 0; y < lado; ++y) {
            const auto *fila = reinterpret_cast<const unsigned int *>(imagen.constScanLine(y));
            texto += "\n   ";
            for (int x = 0; x < lado; ++x)
                texto += " 0x" + QByteArray::number(fila[x], 16) + "u,";
        }
        texto += "\n};\n";
        lista += "    {" + QByteArray::number(lado) + ", " + nombre + "},\n";
    }
    // Premultiplied ARGB, a pixel per number, row after row.
    texto += "struct Dibujo {\n    int lado;\n    const unsigned int *pixeles;\n};\n"
             "inline constexpr Dibujo dibujos[] = {\n" + lista + "};\n} // namespace iconobandeja\n";
    QFile salida(QString::fromLocal8Bit(argv[2]));
    if (!salida.open(QIODevice::WriteOnly) || salida.write(texto) != texto.size() || !salida.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
