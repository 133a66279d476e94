#include "web/traductor/apertium.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace apertium {

namespace {

// Characters with a meaning in the stream format.
bool reservado(char16_t c)
{
    switch (c) {
    case '$': case '/': case '<': case '>': case '@': case '[': case '\\': case ']':
    case '^': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// Characters the pipeline must not touch: they travel inside a blank block.
bool enbloque(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '~';
}

// One filter process run to its end on the given input (the format tools).
void filtro(QObject *dueno, const QString &programa, const QByteArray &entrada,
            std::function<void(bool, const QByteArray &)> hecho)
{
    auto *p = new QProcess(dueno);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->setStandardErrorFile(QProcess::nullDevice());
    auto salida = std::make_shared<QByteArray>();
    QObject::connect(p, &QProcess::readyReadStandardOutput, p,
                     [p, salida] { salida->append(p->readAllStandardOutput()); });
    QObject::connect(p, &QProcess::finished, p, [p, salida, hecho](int codigo, QProcess::ExitStatus estado) {
        salida->append(p->readAllStandardOutput());
        p->deleteLater();
        hecho(estado == QProcess::NormalExit && codigo == 0, *salida);
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [p, hecho](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            p->deleteLater();
            hecho(false, QByteArray());
        }
    });
    p->start(programa, {});
    p->write(entrada);
    p->closeWriteChannel();
}

} // namespace

QByteArray deformatea(const QString &texto)
{
    QString s;
    s.reserve(texto.size() + texto.size() / 8 + 8);
    for (qsizetype i = 0; i < texto.size();) {
        const char16_t c = texto[i].unicode();
        if (c == 0) {
            ++i;
            continue;
        }
        if (enbloque(c)) {
            qsizetype j = i;
            QString bloque;
            while (j < texto.size() && (enbloque(texto[j].unicode()) || texto[j].unicode() == 0)) {
                if (texto[j].unicode() != 0)
                    bloque.append(texto[j]);
                ++j;
            }
            // A single blank between words travels as it is; at either end
            // of the text it is the text's own and goes in a block.
            if (bloque == QLatin1String(" ") && i > 0 && j < texto.size())
                s.append(bloque);
            else
                s.append(QLatin1Char('[') + bloque + QLatin1Char(']'));
            i = j;
            continue;
        }
        if (reservado(c))
            s.append(QLatin1Char('\\'));
        s.append(texto[i]);
        ++i;
    }
    return s.toUtf8();
}

QString reformatea(const QByteArray &flujo)
{
    const QString s = QString::fromUtf8(flujo);
    QString r;
    r.reserve(s.size());
    // A plain blank next to another, to a blank block or to either end is
    // where the pipeline dropped a word: the text had none there.
    bool trasblanco = true;  // at the start, or after a blank of any kind
    bool llano = false;      // the last character written is a plain blank
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            r.append(s[++i]);
            trasblanco = llano = false;
        } else if (c == QLatin1Char('[') && i + 1 < s.size() && s[i + 1] == QLatin1Char('[')) {
            // A word-bound blank carries markup of formats we do not use.
            const qsizetype fin = s.indexOf(QLatin1String("]]"), i + 2);
            i = fin < 0 ? s.size() : fin + 1;
        } else if (c == QLatin1Char('[')) {
            // A blank block: what it holds is the text's own.
            if (llano)
                r.chop(1);
            const qsizetype fin = s.indexOf(QLatin1Char(']'), i + 1);
            const qsizetype hasta = fin < 0 ? s.size() : fin;
            for (qsizetype j = i + 1; j < hasta; ++j)
                if (s[j].unicode() != 0)
                    r.append(s[j]);
            i = hasta;
            trasblanco = true;
            llano = false;
        } else if (c == QLatin1Char(']')) {
            // a stray edge
        } else if (c == QLatin1Char(' ')) {
            if (!trasblanco) {
                r.append(c);
                llano = true;
            }
            trasblanco = true;
        } else if (c.unicode() != 0) {
            r.append(c);
            trasblanco = llano = false;
        }
    }
    if (llano)
        r.chop(1);
    return r;
}

namespace {

// Where the blank that opens at i ends ("[...]" or "[[...]]", escapes
// skipped): the index after it, or the end of the stream.
qsizetype finbloque(const QByteArray &flujo, qsizetype i)
{
    const qsizetype n = flujo.size();
    const bool doble = i + 1 < n && flujo[i + 1] == '[';
    qsizetype j = i + (doble ? 2 : 1);
    while (j < n && !(flujo[j] == ']' && (!doble || (j + 1 < n && flujo[j + 1] == ']'))))
        j += flujo[j] == '\\' ? 2 : 1;
    return std::min(n, j + (doble ? 2 : 1));
}

} // namespace

Apartado aparta(const QByteArray &flujo)
{
    Apartado a;
    a.flujo.reserve(flujo.size() / 2 + 16);
    auto aparte = [&a](QByteArray pieza) {
        a.flujo += "[b" + QByteArray::number(a.piezas.size()) + ']';
        a.piezas.append(std::move(pieza));
    };
    const qsizetype n = flujo.size();
    for (qsizetype i = 0; i < n;) {
        const char c = flujo[i];
        if (c == '\\' && i + 1 < n) {
            const char d = flujo[i + 1];
            if (d == '^' || d == '@' || d == '*' || d == '#')
                aparte(flujo.mid(i, 2));
            else
                a.flujo += flujo.mid(i, 2);
            i += 2;
        } else if (c == '[') {
            const bool doble = i + 1 < n && flujo[i + 1] == '[';
            const qsizetype fin = finbloque(flujo, i);
            const QByteArray bloque = flujo.mid(i, fin - i);
            // A word-bound blank stays with its word unless it holds what
            // the stages misread.
            if (doble && !bloque.contains('^'))
                a.flujo += bloque;
            else
                aparte(bloque);
            i = fin;
        } else if (c == '*' || c == '#') {
            aparte(QByteArray(1, c));
            ++i;
        } else {
            a.flujo += c;
            ++i;
        }
    }
    return a;
}

namespace {

// Part of a word, for the words the pipeline marks.
bool depalabra(char c)
{
    return (c & 0x80) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '-' || c == '_' || c == '\'';
}

} // namespace

QByteArray repone(const QByteArray &flujo, const QList<QByteArray> &piezas, QStringList *desconocidas)
{
    QByteArray r;
    r.reserve(flujo.size() + flujo.size() / 4);
    const qsizetype n = flujo.size();
    for (qsizetype i = 0; i < n;) {
        const char c = flujo[i];
        if (c == '\\' && i + 1 < n) {
            r += flujo.mid(i, 2);
            i += 2;
        } else if (c == '[') {
            const bool doble = i + 1 < n && flujo[i + 1] == '[';
            const qsizetype fin = finbloque(flujo, i);
            const QByteArray bloque = flujo.mid(i, fin - i);
            bool esnumero = false;
            const int k = bloque.startsWith("[b") && bloque.endsWith(']')
                              ? bloque.mid(2, bloque.size() - 3).toInt(&esnumero)
                              : -1;
            if (!doble && esnumero && k >= 0 && k < piezas.size())
                r += piezas[k];
            else
                r += bloque;
            i = fin;
        } else if (c == '*' || c == '@' || c == '#') {
            // The pipeline's mark of a word it did not know ("*"), could not
            // translate ("@") or could not inflect ("#"): the word stays,
            // the mark goes.
            qsizetype j = i + 1;
            while (j < n && depalabra(flujo[j]))
                ++j;
            if (c != '#' && desconocidas && j > i + 1) {
                const QString palabra = QString::fromUtf8(flujo.mid(i + 1, j - i - 1));
                if (!desconocidas->contains(palabra))
                    desconocidas->append(palabra);
            }
            r += flujo.mid(i + 1, j - i - 1);
            i = j;
        } else {
            r += c;
            ++i;
        }
    }
    return r;
}

QString codigoidioma(const QString &nombre)
{
    static const QHash<QString, QString> largos = {
        {"eng", "en"}, {"spa", "es"}, {"fra", "fr"}, {"fre", "fr"}, {"ita", "it"},
        {"por", "pt"}, {"deu", "de"}, {"ger", "de"}, {"nld", "nl"}, {"dut", "nl"},
        {"ell", "el"}, {"gre", "el"}, {"rus", "ru"}, {"zho", "zh"}, {"chi", "zh"},
        {"jpn", "ja"}, {"kor", "ko"}, {"cat", "ca"}, {"glg", "gl"}, {"eus", "eu"},
    };
    const QString n = nombre.toLower();
    if (n.size() == 2 && n[0].isLetter() && n[1].isLetter())
        return n;
    return largos.value(n);
}

// ---------------------------------------------------------------- Modos

Modos::Modos(const QString &carpeta) : carpeta_(carpeta)
{
    const QFileInfoList ficheros =
        QDir(carpeta).entryInfoList({QStringLiteral("*.mode")}, QDir::Files, QDir::Name);
    for (const QFileInfo &f : ficheros) {
        // Only plain directions: "eng-spa", "fr-es"; no variants ("spa-eng_US")
        // and no debugging modes ("eco-es-fr").
        const QStringList partes = f.completeBaseName().split(QLatin1Char('-'));
        if (partes.size() != 2 || f.completeBaseName().contains(QLatin1Char('_')))
            continue;
        const QString de = codigoidioma(partes[0]), a = codigoidioma(partes[1]);
        if (de.isEmpty() || a.isEmpty())
            continue;
        const QString clave = de + QLatin1Char('-') + a;
        if (!modos_.contains(clave))
            modos_.insert(clave, f.absoluteFilePath());
    }
}

QString Modos::modo(const QString &de, const QString &a) const
{
    return modos_.value(de + QLatin1Char('-') + a);
}

QStringList Modos::ruta(const QString &de, const QString &a) const
{
    const QString directo = modo(de, a);
    if (!directo.isEmpty())
        return {directo};
    const QString es = QStringLiteral("es");
    if (de == es || a == es)
        return {};
    const QString ida = modo(de, es), vuelta = modo(es, a);
    if (ida.isEmpty() || vuelta.isEmpty())
        return {};
    return {ida, vuelta};
}

QStringList Modos::direcciones() const
{
    QStringList l = modos_.keys();
    l.sort();
    return l;
}

// ---------------------------------------------------------------- Tuberia

namespace {
// The empty blank that closes every job.
const QByteArray kCola = QByteArrayLiteral("[]");
}

Tuberia::Tuberia(const QString &ficheromodo, QObject *parent) : QObject(parent), modo_(ficheromodo)
{
    limite_ = new QTimer(this);
    limite_->setSingleShot(true);
    limite_->setInterval(limite_base_);
    connect(limite_, &QTimer::timeout, this, [this] {
        // Stalled: start afresh for the next job.
        para();
        termina(false, QByteArray());
    });
    vigia_ = new QTimer(this);
    vigia_->setInterval(200);
    connect(vigia_, &QTimer::timeout, this, [this] {
        // Its client has gone: the pipeline is not kept busy for nobody.
        if (ocupado_ && vigenteactual_ && !vigenteactual_()) {
            para();
            termina(false, QByteArray());
        }
    });
    // The mode as a pipeline in null-flush mode, the way Apertium's own
    // command runs it.
    QProcess p;
    p.start(QStringLiteral("apertium-wblank-mode"), {QStringLiteral("-z"), ficheromodo});
    if (p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        orden_ = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

Tuberia::~Tuberia()
{
    para();
}

void Tuberia::ponerlimite(int ms)
{
    limite_base_ = ms;
}

bool Tuberia::enmarcha() const
{
    return proceso_ && proceso_->state() == QProcess::Running;
}

qint64 Tuberia::pid() const
{
    return proceso_ ? proceso_->processId() : 0;
}

bool Tuberia::arranca()
{
    if (enmarcha())
        return true;
    para();
    if (orden_.isEmpty())
        return false;
    proceso_ = new QProcess(this);
    // A group of its own, so that the whole pipeline can be ended at once.
    proceso_->setChildProcessModifier([] { ::setsid(); });
    proceso_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(proceso_, &QProcess::readyReadStandardOutput, this, &Tuberia::leido);
    connect(proceso_, &QProcess::finished, this, [this] {
        if (ocupado_)
            termina(false, QByteArray());
    });
    // $1: unknown words marked ("*word"), so that they can be told; the
    // marks never leave the engine. $2: the tagger's default.
    proceso_->start(QStringLiteral("bash"), {QStringLiteral("-c"), orden_, QStringLiteral("apertium"),
                                             QStringLiteral("-g"), QString()});
    if (!proceso_->waitForStarted(10000)) {
        para();
        return false;
    }
    return true;
}

void Tuberia::para()
{
    if (!proceso_)
        return;
    QProcess *p = proceso_;
    proceso_ = nullptr;
    p->disconnect(this);
    const qint64 grupo = p->processId();
    p->closeWriteChannel();
    if (grupo > 0)
        ::kill(-pid_t(grupo), SIGTERM);
    if (!p->waitForFinished(1000)) {
        if (grupo > 0)
            ::kill(-pid_t(grupo), SIGKILL);
        p->waitForFinished(1000);
    }
    delete p;
}

void Tuberia::liberasiociosa(qint64 ms)
{
    if (!ocupado_ && cola_.isEmpty() && enmarcha() && usada_.isValid() && usada_.elapsed() >= ms)
        para();
}

void Tuberia::traduce(const QByteArray &flujo, Hecho hecho, Vigente vigente)
{
    usada_.start();
    bytescola_ += flujo.size();
    cola_.enqueue({flujo, std::move(hecho), std::move(vigente)});
    siguiente();
}

void Tuberia::purga()
{
    QQueue<Trabajo> quedan;
    QList<Hecho> idos;
    for (Trabajo &t : cola_) {
        if (t.vigente_()) {
            quedan.enqueue(std::move(t));
        } else {
            bytescola_ -= t.entrada.size();
            idos.append(std::move(t.hecho));
        }
    }
    cola_ = std::move(quedan);
    // Answered once the queue is whole again: an answer may queue more.
    for (const Hecho &h : std::as_const(idos))
        h(false, QByteArray());
}

int Tuberia::esperando()
{
    purga();
    return int(cola_.size());
}

qint64 Tuberia::bytesesperando()
{
    purga();
    return bytescola_;
}

void Tuberia::siguiente()
{
    if (ocupado_)
        return;
    purga();
    if (cola_.isEmpty())
        return;
    Trabajo t = cola_.dequeue();
    bytescola_ -= t.entrada.size();
    if (!arranca()) {
        t.hecho(false, QByteArray());
        siguiente();
        return;
    }
    ocupado_ = true;
    actual_ = std::move(t.hecho);
    vigenteactual_ = std::move(t.vigente);
    if (vigenteactual_)
        vigia_->start();
    salida_.clear();
    // A blank block no pipeline changes tells where this job's output ends.
    sello_ = "[brunavelo:" + QByteArray::number(++cuenta_) + "]";
    QByteArray entrada = t.entrada;
    entrada.replace('\0', QByteArray());
    // lt-proc holds back a full stop that ends the stream (it might start
    // "..." or an abbreviation) and drops it at the flush: an empty blank
    // after the job lets it go. leido() takes that blank off again.
    entrada += kCola + '\0' + sello_ + '\0';
    // A warm pipeline takes about a second per 40 KB on a busy machine: a
    // job that takes far longer has stalled it.
    limite_->start(int(std::min<qint64>(limite_base_ + entrada.size() / 16, 600000)));
    proceso_->write(entrada);
}

void Tuberia::leido()
{
    salida_.append(proceso_->readAllStandardOutput());
    if (!ocupado_)
        return;
    const qsizetype fin = salida_.indexOf(sello_ + '\0');
    if (fin < 0)
        return;
    QByteArray r = salida_.left(fin);
    r.replace('\0', QByteArray());
    if (r.endsWith(kCola))
        r.chop(kCola.size());
    salida_.remove(0, fin + sello_.size() + 1);
    termina(true, r);
}

void Tuberia::termina(bool ok, const QByteArray &salida)
{
    if (!ocupado_)
        return;
    ocupado_ = false;
    limite_->stop();
    vigia_->stop();
    vigenteactual_ = nullptr;
    usada_.start();
    Hecho h = std::move(actual_);
    actual_ = nullptr;
    if (h)
        h(ok, salida);
    siguiente();
}

// ---------------------------------------------------------------- Motor

namespace {
constexpr qsizetype kGrande = 64 * 1024;
}

Motor::Motor(const QString &carpetamodos, QObject *parent) : QObject(parent), modos_(carpetamodos)
{
    ocio_ = new QTimer(this);
    connect(ocio_, &QTimer::timeout, this, [this] {
        for (Tuberia *t : std::as_const(tuberias_))
            t->liberasiociosa(ocioso_);
    });
}

void Motor::ponerocioso(int segundos)
{
    ocioso_ = qint64(segundos) * 1000;
    if (segundos <= 0) {
        ocio_->stop();
        return;
    }
    ocio_->start(int(std::clamp<qint64>(ocioso_ / 4, 100, 60000)));
}

bool Motor::puede(const QString &de, const QString &a) const
{
    return de == a || !modos_.ruta(de, a).isEmpty();
}

int Motor::tuberiasenmarcha() const
{
    int n = 0;
    for (const Tuberia *t : tuberias_)
        n += t->enmarcha() ? 1 : 0;
    return n;
}

Tuberia *Motor::tuberia(const QString &modo, bool grande)
{
    // Large jobs (whole pages) have a pipeline of their own, so that the
    // short ones of the same direction never wait behind them.
    Tuberia *&t = tuberias_[grande ? modo + QStringLiteral("#grande") : modo];
    if (!t)
        t = new Tuberia(modo, this);
    return t;
}

void Motor::encadena(QByteArray flujo, QStringList ruta, Tuberia::Hecho hecho,
                     std::shared_ptr<QStringList> desconocidas, Vigente vigente)
{
    if (ruta.isEmpty()) {
        hecho(true, flujo);
        return;
    }
    const QString modo = ruta.takeFirst();
    Apartado a = aparta(flujo);
    tuberia(modo, a.flujo.size() > kGrande)->traduce(a.flujo, [this, ruta, hecho, desconocidas, vigente, piezas = std::move(a.piezas)](
                                        bool ok, const QByteArray &salida) {
        if (!ok) {
            hecho(false, QByteArray());
            return;
        }
        encadena(repone(salida, piezas, desconocidas.get()), ruta, hecho, desconocidas, vigente);
    }, vigente);
}

bool Motor::admite(const QString &de, const QString &a, qint64 bytes)
{
    // Both pipelines of a direction (short jobs and whole pages) count as its queue.
    for (const QString &modo : modos_.ruta(de, a)) {
        int trabajos = 0;
        qint64 espera = bytes;
        for (bool grande : {false, true}) {
            Tuberia *t = tuberias_.value(grande ? modo + QStringLiteral("#grande") : modo);
            if (!t)
                continue;
            trabajos += t->esperando();
            espera += t->bytesesperando();
        }
        if (trabajos >= kMaxEspera || espera > kMaxBytesEspera)
            return false;
    }
    return true;
}

void Motor::traducetexto(const QString &texto, const QString &de, const QString &a, HechoTexto hecho)
{
    traduce(texto, de, a, [hecho](bool ok, const Traduccion &t) { hecho(ok, t.texto); });
}

void Motor::traduce(const QString &texto, const QString &de, const QString &a, HechoTraduccion hecho,
                   Vigente vigente)
{
    if (de == a) {
        hecho(true, {texto, {}});
        return;
    }
    const QStringList ruta = modos_.ruta(de, a);
    if (ruta.isEmpty()) {
        hecho(false, {});
        return;
    }
    auto desconocidas = std::make_shared<QStringList>();
    encadena(deformatea(texto), ruta, [hecho, desconocidas](bool ok, const QByteArray &salida) {
        if (!ok) {
            hecho(false, {});
            return;
        }
        hecho(true, {reformatea(salida), *desconocidas});
    }, desconocidas, std::move(vigente));
}

void Motor::traducehtml(const QByteArray &html, const QString &de, const QString &a, HechoHtml hecho,
                       Vigente vigente)
{
    if (de == a) {
        hecho(true, html);
        return;
    }
    const QStringList ruta = modos_.ruta(de, a);
    if (ruta.isEmpty()) {
        hecho(false, QByteArray());
        return;
    }
    QByteArray entrada = html;
    entrada.replace('\0', QByteArray());
    filtro(this, QStringLiteral("apertium-deshtml"), entrada,
           [this, ruta, hecho, vigente](bool ok, const QByteArray &flujo) {
               if (!ok) {
                   hecho(false, QByteArray());
                   return;
               }
               encadena(flujo, ruta, [this, hecho](bool ok, const QByteArray &salida) {
                   if (!ok) {
                       hecho(false, QByteArray());
                       return;
                   }
                   filtro(this, QStringLiteral("apertium-rehtml-noent"), salida, hecho);
               }, nullptr, vigente);
           });
}

} // namespace apertium
