// Translation with Apertium, kept warm: each translation direction runs as one
// long-lived pipeline in null-flush mode, so a request costs a write and a
// read instead of a dozen process starts. A pair without data of its own goes
// through Spanish when both legs exist.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QProcess;
class QTimer;

namespace apertium {

// Plain text to Apertium's stream format and back: the reserved characters
// escaped, every blank other than one space kept as a block the pipeline
// leaves alone. NUL, the pipeline's flush mark, never gets through.
QByteArray deformatea(const QString &texto);
QString reformatea(const QByteArray &flujo);

// A stream with its blank blocks, and the characters the pipeline's stages
// misread or use as marks ("^" inside a blank makes lrx-proc swallow the rest
// of the stream, flush mark included; "*", "@" and "#" mark unknown words),
// set aside: each becomes a numbered blank no stage looks into.
struct Apartado {
    QByteArray flujo;
    QList<QByteArray> piezas;
};
Apartado aparta(const QByteArray &flujo);
// The pipeline's output with what was set aside put back and the marks of
// unknown words taken off; those words are added to desconocidas (once each).
QByteArray repone(const QByteArray &flujo, const QList<QByteArray> &piezas, QStringList *desconocidas);

// Two-letter language code of an Apertium language name ("eng" -> "en");
// empty when we do not know it.
QString codigoidioma(const QString &nombre);

// The translation directions found in a modes folder, by language codes.
class Modos {
public:
    explicit Modos(const QString &carpeta);
    QString carpeta() const { return carpeta_; }
    // The mode file of a direction, or empty.
    QString modo(const QString &de, const QString &a) const;
    // The mode files to run in order for a pair: one, two through Spanish,
    // or none when it cannot be served.
    QStringList ruta(const QString &de, const QString &a) const;
    QStringList direcciones() const;  // "en-es", ...
private:
    QString carpeta_;
    QHash<QString, QString> modos_;  // "en-es" -> path
};

// One direction's pipeline. Jobs run one at a time in arrival order; each is
// answered once, with ok false when the pipeline died or stalled (it is then
// started afresh for the next job), or when nobody waits for it any more: a
// job whose client has gone never reaches the pipeline, and one the pipeline
// is working on is cut short (the pipeline started afresh).
class Tuberia : public QObject {
    Q_OBJECT
public:
    using Hecho = std::function<void(bool ok, const QByteArray &salida)>;
    // Whether someone still waits for a job; none: always.
    using Vigente = std::function<bool()>;
    Tuberia(const QString &ficheromodo, QObject *parent = nullptr);
    ~Tuberia() override;
    void traduce(const QByteArray &flujo, Hecho hecho, Vigente vigente = {});
    // Jobs waiting and their bytes, once those nobody waits for are dropped.
    int esperando();
    qint64 bytesesperando();
    // How long one job may take before the pipeline counts as stalled: ms,
    // and a millisecond more for every 16 bytes of the job.
    void ponerlimite(int ms);
    bool enmarcha() const;
    qint64 pid() const;
    // Ends the pipeline when it has had no job for this long; the next job
    // starts it again.
    void liberasiociosa(qint64 ms);
private:
    struct Trabajo {
        QByteArray entrada;
        Hecho hecho;
        Vigente vigente;
        bool vigente_() const { return !vigente || vigente(); }
    };
    bool arranca();
    void para();
    void siguiente();
    // Answers (ok false) and drops the waiting jobs nobody waits for.
    void purga();
    void leido();
    void termina(bool ok, const QByteArray &salida);

    QString modo_;
    QString orden_;  // the shell pipeline, built once
    QProcess *proceso_ = nullptr;
    QTimer *limite_ = nullptr;
    int limite_base_ = 10000;
    QQueue<Trabajo> cola_;
    qint64 bytescola_ = 0;
    bool ocupado_ = false;
    Hecho actual_;
    Vigente vigenteactual_;
    QTimer *vigia_ = nullptr;  // looks whether the client of the job running is still there
    QByteArray salida_;
    QByteArray sello_;
    quint64 cuenta_ = 0;
    QElapsedTimer usada_;
};

// The translator: pipelines started on first use of a direction and kept.
class Motor : public QObject {
    Q_OBJECT
public:
    using HechoTexto = std::function<void(bool ok, const QString &traduccion)>;
    using HechoHtml = std::function<void(bool ok, const QByteArray &html)>;
    struct Traduccion {
        QString texto;
        QStringList desconocidas;  // words that came back untranslated
    };
    using HechoTraduccion = std::function<void(bool ok, const Traduccion &t)>;
    using Vigente = Tuberia::Vigente;
    // How many jobs, and how many bytes of them, may wait for one direction.
    static constexpr int kMaxEspera = 64;
    static constexpr qint64 kMaxBytesEspera = 4 * 1024 * 1024;
    explicit Motor(const QString &carpetamodos = QStringLiteral("/usr/share/apertium/modes"),
                   QObject *parent = nullptr);
    const Modos &modos() const { return modos_; }
    bool puede(const QString &de, const QString &a) const;
    void traducetexto(const QString &texto, const QString &de, const QString &a, HechoTexto hecho);
    // vigente: whether someone still waits for the translation (see Tuberia).
    void traduce(const QString &texto, const QString &de, const QString &a, HechoTraduccion hecho,
                 Vigente vigente = {});
    // An HTML page (UTF-8) with its markup kept, through Apertium's HTML
    // format tools.
    void traducehtml(const QByteArray &html, const QString &de, const QString &a, HechoHtml hecho,
                     Vigente vigente = {});
    // Whether one more job of about this many bytes may wait for the
    // directions from de to a (kMaxEspera, kMaxBytesEspera); false: busy.
    bool admite(const QString &de, const QString &a, qint64 bytes);
    int tuberiasenmarcha() const;
    // A pipeline unused for this long is ended (a warm direction holds
    // about a hundred megabytes); 0 keeps them all.
    void ponerocioso(int segundos);
private:
    // Runs flujo through the pipelines of ruta in order.
    void encadena(QByteArray flujo, QStringList ruta, Tuberia::Hecho hecho,
                  std::shared_ptr<QStringList> desconocidas, Vigente vigente);
    Tuberia *tuberia(const QString &modo, bool grande);
    Modos modos_;
    QHash<QString, Tuberia *> tuberias_;
    QTimer *ocio_ = nullptr;
    qint64 ocioso_ = 0;
};

} // namespace apertium
