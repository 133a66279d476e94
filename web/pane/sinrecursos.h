// A rich-text document that loads nothing its HTML names: no style sheet,
// picture or other file, local or not. Pages shown through one come from
// outside (a translation service, a mail, a web page), and a name such as a
// pipe or /dev/zero would hang the program or fill its memory.
#pragma once

#include <QImage>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

class DocumentoSinRecursos : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &) override
    {
        // A picture it gets no data for, Qt reads from the named file
        // itself: it gets a blank one instead.
        if (type == QTextDocument::ImageResource) {
            QImage blanco(1, 1, QImage::Format_ARGB32);
            blanco.fill(Qt::transparent);
            return blanco;
        }
        return {};
    }
};
