/*
 * Loads a character from a JSON file into a puppet made of parts arranged in a tree, each part
 * with one or more SVG drawings, and then animates and paints it. Loading runs in a fixed order:
 * counts are checked against the limits (cabe), parts are read and their drawings wrapped as
 * standalone SVG documents that carry only the defs they reference (leerpartes with Definiciones),
 * the drawings are rendered, mouth and eye states are resolved, and animations are read by part
 * index. During play, poseAt turns an animation and a time in milliseconds into a Pose, place
 * chains each part's transform and opacity to its parent's, and paint draws cached pictures of the
 * drawings. difference and changedArea compare two poses so that repaint redraws only the area
 * that changed. Every loading failure throws AgentError with a Spanish message.
 */
#include "character/service/puppet.h"

#include "base/motivos.h"
#include "character/service/agent.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <limits>

PartPose PartPose::mix(const PartPose &a, const PartPose &b, double t)
{
    // Interpolates each field linearly: t=0 gives a, t=1 gives b, t=0.5 the midpoint. A Back ease
    // produces t above 1, so the mix then overshoots past b.
    auto m = [t](double u, double v) { return u + (v - u) * t; };
    return {m(a.rot, b.rot), m(a.x, b.x), m(a.y, b.y), m(a.sx, b.sx), m(a.sy, b.sy), m(a.op, b.op)};
}

PartPose PartChange::applyTo(PartPose p) const
{
    // Only fields whose bit is in set are replaced, so a change that gives only rot keeps the
    // position, scale and opacity it is applied to.
    if (set & Rot) p.rot = value.rot;
    if (set & X) p.x = value.x;
    if (set & Y) p.y = value.y;
    if (set & Sx) p.sx = value.sx;
    if (set & Sy) p.sy = value.sy;
    if (set & Op) p.op = value.op;
    return p;
}

int Animation::durationMs() const
{
    int total = 0;
    for (const KeyFrame &f : frames)
        total += f.ms;
    // The sum of the key-frame times plus the return to rest, which held or looping animations
    // never make. For example, frames of 200 and 300 ms with returnMs 300 give 800 ms, or 500 ms
    // with hold.
    return total + (hold || loop ? 0 : returnMs);
}

namespace {

// All the drawings of a character together, in pixels at 100 %: as many as
// the largest canvas holds (64 MB of pictures). The shipped ones use 68,000.
constexpr double kMaxPixeles = 4000.0 * 4000;

// What a character file may hold, checked before anything of it is built: a
// file of a million key frames took gigabytes, one whose defs held 200,000
// gradient stops minutes. The shipped ones are 36 KB with 22 parts, 35
// drawings, 19 animations and 85 key frames.
constexpr qint64 kMaxFichero = 4 << 20;
constexpr int kMaxPartes = 256;
constexpr int kMaxDibujos = 1024;
constexpr int kMaxAnimaciones = 256;
constexpr int kMaxFotogramas = 8192;    // key frames, all animations together
constexpr int kMaxCambios = 65536;      // parts moved or switched, all key frames together
// The drawings as the SVG reader gets them (each with the definitions it
// uses), all together.
constexpr qint64 kMaxSvg = 8 << 20;
// Gradient stops in one drawing: the SVG reader takes time that grows with
// their square (10,000 take a quarter of a second, 50,000 five seconds).
constexpr int kMaxParadas = 1024;

// Being [[noreturn]] lets callers use it on error paths where a value would otherwise have to be
// returned, such as inside the lambdas below.
[[noreturn]] void bad(const QString &where, const QString &why)
{
    throw AgentError(QStringLiteral("El fichero de personaje %1 está dañado: %2").arg(where, why));
}

double eased(KeyFrame::Ease e, double t)
{
    // t is clamped first. For t=0.5: Linear gives 0.5, In 0.25, Out 0.75, InOut (smoothstep) 0.5,
    // and Back about 1.088, above 1 before it settles at 1. Any unknown ease value is treated as
    // InOut.
    t = std::clamp(t, 0.0, 1.0);
    switch (e) {
    case KeyFrame::Linear: return t;
    case KeyFrame::In: return t * t;
    case KeyFrame::Out: return 1 - (1 - t) * (1 - t);
    case KeyFrame::Back: {
        const double c = 1.70158, u = t - 1;
        return 1 + (c + 1) * u * u * u + c * u * u;
    }
    case KeyFrame::InOut:
    default: return t * t * (3 - 2 * t);
    }
}

QRectF rectOf(const QJsonValue &v, const QString &where, const QString &what)
{
    const QJsonArray a = v.toArray();
    if (a.size() != 4)
        bad(where, QStringLiteral("%1 necesita cuatro números").arg(what));
    const QRectF r(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());
    // Written as a negation so that NaN sizes are also rejected, because every comparison with NaN
    // is false. Entries that are not numbers read as 0.
    if (!(r.width() > 0 && r.height() > 0 && r.width() < 10000 && r.height() < 10000))
        bad(where, QStringLiteral("%1 no tiene un tamaño válido").arg(what));
    return r;
}

QPointF pointOf(const QJsonValue &v, QPointF fallback)
{
    const QJsonArray a = v.toArray();
    // Anything other than a two-element array, including a missing value, yields the fallback.
    return a.size() == 2 ? QPointF(a[0].toDouble(), a[1].toDouble()) : fallback;
}

PartChange partChangeOf(const QJsonObject &o)
{
    PartChange c;
    auto take = [&](const char16_t *key, double &into, quint8 bit) {
        const QJsonValue v = o.value(QStringView(key));
        // Only JSON numbers count; a string such as "10" or a null leaves the field and its bit
        // untouched.
        if (v.isDouble()) {
            into = v.toDouble();
            c.set |= bit;
        }
    };
    take(u"rot", c.value.rot, PartChange::Rot);
    take(u"x", c.value.x, PartChange::X);
    take(u"y", c.value.y, PartChange::Y);
    // "s" sets both scales, and "sx" and "sy" are read afterwards so they override it:
    // {"s":2,"sx":3} scales by 3 across and by 2 down.
    take(u"s", c.value.sx, PartChange::Sx);
    take(u"s", c.value.sy, PartChange::Sy);
    take(u"sx", c.value.sx, PartChange::Sx);
    take(u"sy", c.value.sy, PartChange::Sy);
    take(u"op", c.value.op, PartChange::Op);
    // Opacity is clamped to 0..1, so op 1.5 becomes 1 and -0.2 becomes 0.
    c.value.op = std::clamp(c.value.op, 0.0, 1.0);
    return c;
}

// The file's counts against the limits above, before anything is built.
void cabe(const QJsonObject &root, const QString &where)
{
    auto limite = [&where](qsizetype hay, int caben, const char *que) {
        if (hay > caben)
            bad(where, QStringLiteral("tiene %1 %2 y caben %3").arg(hay).arg(QLatin1String(que)).arg(caben));
    };
    const QJsonArray parts = root.value(u"parts").toArray();
    limite(parts.size(), kMaxPartes, "partes");
    qsizetype dibujos = 0;
    for (const QJsonValue &pv : parts) {
        const QJsonObject o = pv.toObject();
        // A part has one drawing for svg, if present, plus one for each entry in states, which is
        // the same count leerpartes builds.
        dibujos += (o.contains(u"svg") ? 1 : 0) + o.value(u"states").toArray().size();
    }
    limite(dibujos, kMaxDibujos, "dibujos");
    const QJsonArray animations = root.value(u"animations").toArray();
    limite(animations.size(), kMaxAnimaciones, "animaciones");
    qsizetype fotogramas = 0, cambios = 0;
    auto cambiosde = [](const QJsonObject &o) {
        // Every part named under pose or under state counts as one change.
        return o.value(u"pose").toObject().size() + o.value(u"state").toObject().size();
    };
    for (const QJsonValue &av : animations) {
        const QJsonObject o = av.toObject();
        const QJsonArray frames = o.value(u"frames").toArray();
        fotogramas += frames.size();
        // The start poses count toward the changes even though they are not key frames.
        cambios += cambiosde(o.value(u"start").toObject());
        for (const QJsonValue &fv : frames)
            cambios += cambiosde(fv.toObject());
    }
    limite(fotogramas, kMaxFotogramas, "fotogramas en sus animaciones");
    limite(cambios, kMaxCambios, "cambios de partes en sus fotogramas");
}

// The character's defs, read once: the definitions inside its <defs>, each
// given only to the drawings that use it (by url(#id) or href="#id", and
// what those use in turn). What lies outside a <defs>, or has no id, goes to
// every drawing as before. Defs that cannot be read as XML go whole, as before.
class Definiciones {
public:
    explicit Definiciones(const QString &defs) : todo_(defs)
    {
        // Wrapping the text in a root element <r> lets several top-level elements parse as one
        // document: level 1 is that wrapper and level 2 its children.
        const QString fuente = QStringLiteral("<r>") + defs + QStringLiteral("</r>");
        QXmlStreamReader x(fuente);
        x.setNamespaceProcessing(false);  // xlink: and the like need no declaration here
        // Where the tag just read begins and ends: the reader's offset may
        // lie a character past it, and no "<" or ">" stands inside a tag.
        auto empieza = [&] { return fuente.lastIndexOf(QLatin1Char('<'), x.characterOffset() - 1); };
        auto acaba = [&] { return fuente.lastIndexOf(QLatin1Char('>'), x.characterOffset() - 1) + 1; };
        int nivel = 0;
        bool endefs = false;
        qsizetype inicio = -1;
        int nivelpieza = 0;
        QString id;
        while (!x.atEnd()) {
            const QXmlStreamReader::TokenType t = x.readNext();
            if (t == QXmlStreamReader::StartElement) {
                ++nivel;
                // A <defs> at level 2 switches to collecting its children one by one at level 3;
                // its start tag is kept so the output can reproduce its attributes.
                if (nivel == 2 && x.name() == u"defs") {
                    endefs = true;
                    abre_ = fuente.mid(empieza(), acaba() - empieza());
                } else if (inicio < 0 && nivel >= 2 && (nivel == 2 || endefs)) {
                    inicio = empieza();
                    nivelpieza = nivel;
                    id = endefs ? x.attributes().value(QStringLiteral("id")).toString() : QString();
                }
            } else if (t == QXmlStreamReader::EndElement) {
                if (inicio >= 0 && nivel == nivelpieza) {
                    const QString texto = fuente.mid(inicio, acaba() - inicio);
                    // Elements outside a <defs> are appended to fuera_; children of a <defs>
                    // become pieces with their id and the ids their text references.
                    if (!endefs || nivel == 2)
                        fuera_ += texto;
                    else
                        piezas_.append({id, texto, usados(texto)});
                    inicio = -1;
                }
                // Closing any level-2 element ends defs mode; a later sibling <defs> starts it
                // again, and abre_ then holds the last start tag read.
                if (nivel == 2)
                    endefs = false;
                --nivel;
            }
        }
        leidas_ = !x.hasError();
        // What goes to every drawing brings along what it uses (a style that
        // names a gradient).
        siempre_ = usados(fuera_);
        for (qsizetype i = 0; i < piezas_.size(); ++i) {
            if (!piezas_[i].id.isEmpty())
                porid_.insert(piezas_[i].id, i);
            else
                siempre_ += piezas_[i].usa;
        }
    }

    // What a drawing of this content gets of the defs.
    QString para(const QString &svg) const
    {
        // References are followed transitively from the drawing and from siempre_: a gradient
        // whose href names another brings both. The van set stops cycles and duplicates, and
        // pieces are emitted in file order.
        if (!leidas_)
            return todo_;
        QSet<qsizetype> van;
        QStringList pendientes = usados(svg) + siempre_;
        while (!pendientes.isEmpty()) {
            const auto it = porid_.constFind(pendientes.takeLast());
            if (it == porid_.constEnd() || van.contains(*it))
                continue;
            van.insert(*it);
            pendientes += piezas_[*it].usa;
        }
        QString d;
        for (qsizetype i = 0; i < piezas_.size(); ++i)
            if (piezas_[i].id.isEmpty() || van.contains(i))
                d += piezas_[i].texto;
        if (d.isEmpty())
            return fuera_;
        return (abre_.isEmpty() ? QStringLiteral("<defs>") : abre_) + d + QStringLiteral("</defs>") + fuera_;
    }

private:
    // The ids a piece of SVG points to.
    static QStringList usados(const QString &svg)
    {
        // Matches url(#id), url('#id') and href="#id", which also covers xlink:href; the id runs
        // up to a quote, a parenthesis or whitespace. For example, fill="url(#g1)" yields g1.
        static const QRegularExpression ref(
            QStringLiteral(R"re((?:url\(\s*['"]?|href\s*=\s*['"]\s*)#([^'")\s]+))re"));
        QStringList ids;
        for (const QRegularExpressionMatch &m : ref.globalMatch(svg))
            ids.append(m.captured(1));
        return ids;
    }
    struct Pieza {
        QString id;
        QString texto;
        QStringList usa;
    };
    QString todo_;
    QString abre_;   // the <defs ...> start tag as written
    QString fuera_;  // what lies outside every <defs>
    QList<Pieza> piezas_;
    QHash<QString, qsizetype> porid_;
    QStringList siempre_;  // ids used by what every drawing gets
    bool leidas_ = false;
};

}  // namespace

PuppetPtr Puppet::load(const QString &path)
{
    QFile f(path);
    const QFileInfo fi(path);
    // Existence and regular-file type are checked before opening, so a missing path and a folder
    // each get their own message.
    if (!fi.exists())
        throw AgentError(QStringLiteral("No se encuentra el fichero de personaje %1").arg(path));
    // A folder or a pipe: opening a pipe would wait for a writer forever.
    if (!fi.isFile())
        throw AgentError(QStringLiteral("El personaje %1 no es un fichero normal").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw AgentError(QStringLiteral("No se puede leer el fichero de personaje %1: %2").arg(path, motivofichero(f)));
    if (f.size() > kMaxFichero)
        bad(path, QStringLiteral("es demasiado grande (%1 MB; caben %2)").arg((f.size() + (1 << 20) - 1) >> 20).arg(kMaxFichero >> 20));
    // Read no more than that, even from a file that grows meanwhile.
    const QByteArray json = f.read(kMaxFichero + 1);
    if (json.size() > kMaxFichero)
        bad(path, QStringLiteral("es demasiado grande"));
    return fromJson(json, path);
}

namespace {

// What is wrong in a character file that is no JSON, in the program's
// words (Qt's own are English whatever the locale).
QString faltajson(QJsonParseError::ParseError e)
{
    switch (e) {
    case QJsonParseError::UnterminatedObject: return QStringLiteral("un objeto sin terminar");
    case QJsonParseError::MissingNameSeparator: return QStringLiteral("falta «:» tras un nombre");
    case QJsonParseError::UnterminatedArray: return QStringLiteral("una lista sin terminar");
    case QJsonParseError::MissingValueSeparator: return QStringLiteral("falta «,» entre dos valores");
    case QJsonParseError::IllegalValue: return QStringLiteral("un valor no válido");
    case QJsonParseError::TerminationByNumber: return QStringLiteral("termina en un número");
    case QJsonParseError::IllegalNumber: return QStringLiteral("un número no válido");
    case QJsonParseError::IllegalEscapeSequence: return QStringLiteral("un escape no válido");
    case QJsonParseError::IllegalUTF8String: return QStringLiteral("un texto que no es UTF-8");
    case QJsonParseError::UnterminatedString: return QStringLiteral("un texto sin terminar");
    case QJsonParseError::MissingObject: return QStringLiteral("no empieza por un objeto");
    case QJsonParseError::DeepNesting: return QStringLiteral("anida demasiado");
    case QJsonParseError::DocumentTooLarge: return QStringLiteral("es demasiado grande");
    case QJsonParseError::GarbageAtEnd: return QStringLiteral("le sobra algo al final");
    default: return QStringLiteral("no es JSON válido");
    }
}

// A drawing as the SVG reader will get it.
struct Documento {
    int part;
    QString state;
    QByteArray svg;
};

// The parts after the root, each hanging from one before it, and their
// drawings wrapped for the SVG reader; every size bounded before any is read.
QList<Documento> leerpartes(const QJsonObject &root, const QString &where, Puppet &p, QHash<QString, int> &index)
{
    // The defs are parsed once per file and shared by every drawing.
    const Definiciones defs(root.value(u"defs").toString());
    // Part 0 is the root that fromJson appends before this runs; its box is the whole canvas,
    // (0,0,w,h).
    const QRectF lienzo = p.parts.first().box;
    const int w = p.size.width(), h = p.size.height();
    double pixeles = 0;
    QList<Documento> documentos;
    qint64 svgtotal = 0;
    const QJsonArray parts = root.value(u"parts").toArray();
    if (parts.isEmpty())
        bad(where, QStringLiteral("no tiene partes que dibujar"));
    for (const QJsonValue &pv : parts) {
        const QJsonObject o = pv.toObject();
        Puppet::Part part;
        part.id = o.value(u"id").toString();
        // index already holds "root", so no part may take that id either.
        if (part.id.isEmpty() || index.contains(part.id))
            bad(where, QStringLiteral("una parte sin nombre o repetida (%1)").arg(part.id));
        // A part without a parent hangs from root. Because parents must come earlier, every
        // parent's index is lower than its child's, which place relies on.
        const QString parent = o.value(u"parent").toString(QStringLiteral("root"));
        if (!index.contains(parent))
            bad(where, QStringLiteral("la parte %1 cuelga de %2, que no está antes").arg(part.id, parent));
        part.parent = index.value(parent);
        part.box = rectOf(o.value(u"box"), where, part.id);
        // Each drawing is kept as a picture of its box: a box beyond the
        // canvas or a pile of large ones would take gigabytes.
        if (!lienzo.contains(part.box))
            bad(where, QStringLiteral("la parte %1 se sale del lienzo de %2 x %3").arg(part.id).arg(w).arg(h));
        // Without a pivot, the part turns about the centre of its box.
        part.pivot = pointOf(o.value(u"pivot"), part.box.center());
        if (o.value(u"hidden").toBool())
            part.rest.op = 0;
        QList<QPair<QString, QString>> drawings;
        if (o.contains(u"svg"))
            drawings.append({QStringLiteral("rest"), o.value(u"svg").toString()});
        for (const QJsonValue &sv : o.value(u"states").toArray())
            drawings.append({sv.toObject().value(u"name").toString(), sv.toObject().value(u"svg").toString()});
        if (drawings.isEmpty())
            bad(where, QStringLiteral("la parte %1 no tiene dibujo").arg(part.id));
        // Counted per drawing at 100 %: a 100 x 50 box with a rest drawing and two states adds
        // 15,000 pixels.
        pixeles += part.box.width() * part.box.height() * double(drawings.size());
        if (pixeles > kMaxPixeles)
            bad(where, QStringLiteral("sus dibujos suman más de %1 millones de píxeles").arg(kMaxPixeles / 1000000));
        for (const auto &[stateName, svg] : drawings) {
            const QRectF b = part.box;
            // Each drawing becomes a standalone SVG whose viewBox is the part's box in canvas
            // coordinates, so the drawing is written in canvas coordinates and only that box
            // shows. width and height equal the box's size.
            const QByteArray doc = QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" ")
                + QStringLiteral("viewBox=\"%1 %2 %3 %4\" width=\"%3\" height=\"%4\">")
                      .arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height()).toUtf8()
                + defs.para(svg).toUtf8() + svg.toUtf8() + QByteArrayLiteral("</svg>");
            // The total counts the wrapped documents, copies of the defs included, so defs shared
            // by many drawings count once for each drawing.
            svgtotal += doc.size();
            if (svgtotal > kMaxSvg)
                bad(where, QStringLiteral("sus dibujos ocupan más de %1 MB").arg(kMaxSvg >> 20));
            // Stops are counted in the whole wrapped document, including the defs that came with
            // it.
            if (const qsizetype paradas = doc.count("<stop"); paradas > kMaxParadas)
                bad(where, QStringLiteral("el dibujo %1 de la parte %2 tiene %3 paradas de degradado y caben %4")
                               .arg(stateName, part.id)
                               .arg(paradas)
                               .arg(kMaxParadas));
            // The part's index is its future position, since it is appended below. States keep the
            // order of stateNames, with "rest" first when svg is given; leerdibujos appends
            // renderers in the same order.
            documentos.append({int(p.parts.size()), stateName, doc});
            part.stateNames.append(stateName);
        }
        index.insert(part.id, int(p.parts.size()));
        p.parts.append(part);
    }
    return documentos;
}

// Each drawing read, once all are known to fit.
void leerdibujos(const QList<Documento> &documentos, const QString &where, Puppet &p)
{
    for (const Documento &d : std::as_const(documentos)) {
        // Parsing waits until every limit has passed, so a file rejected for size never has a
        // drawing parsed.
        auto r = std::make_shared<QSvgRenderer>(d.svg);
        if (!r->isValid())
            bad(where, QStringLiteral("el dibujo %1 de la parte %2 no se puede leer").arg(d.state, p.parts[d.part].id));
        p.parts[d.part].drawings.append(r);
    }

}

// Which drawing of the mouth each mouth shape is, and the eyes closed.
void ponerbocayojos(const QJsonObject &root, Puppet &p, const QHash<QString, int> &index)
{
    // A missing or unknown name gives -1; the > 0 test below also excludes the root, index 0.
    p.mouthPart = index.value(root.value(u"mouth").toString(), -1);
    p.eyesPart = index.value(root.value(u"eyes").toString(), -1);
    if (p.mouthPart > 0) {
        const QStringList &names = p.parts[p.mouthPart].stateNames;
        const char *shapes[5] = {"closed", "small", "open", "wide", "round"};
        // Shapes the mouth lacks fall back: "closed" to drawing 0, the others to "open", or to
        // drawing 0 if there is no "open". With states [rest, open, round]: closed 0, small 1,
        // open 1, wide 1, round 2.
        const int open = std::max<int>(0, int(names.indexOf(QStringLiteral("open"))));
        for (int i = 0; i < 5; ++i) {
            const int at = int(names.indexOf(QString::fromLatin1(shapes[i])));
            p.mouthState[i] = at >= 0 ? at : (i == 0 ? 0 : open);
        }
    }
    if (p.eyesPart > 0)
        p.eyesClosedState = std::max<int>(0, int(p.parts[p.eyesPart].stateNames.indexOf(QStringLiteral("closed"))));
}

// The animations, each moving parts that exist to drawings they have.
void leeranimaciones(const QJsonObject &root, const QString &where, Puppet &p, const QHash<QString, int> &index)
{
    auto partIndex = [&](const QString &id, const QString &anim) {
        const int i = index.value(id, -1);
        if (i < 0)
            bad(where, QStringLiteral("la animación %1 mueve la parte %2, que no existe").arg(anim, id));
        return i;
    };
    auto stateIndex = [&](int part, const QString &state, const QString &anim) {
        const int s = int(p.parts[part].stateNames.indexOf(state));
        if (s < 0)
            bad(where, QStringLiteral("la animación %1 pide el dibujo %2 de %3, que no existe")
                           .arg(anim, state, p.parts[part].id));
        return s;
    };
    auto readPoses = [&](const QJsonObject &o, const QString &anim, QHash<int, PartChange> &out,
                         QHash<int, int> &states) {
        const QJsonObject pose = o.value(u"pose").toObject();
        for (auto it = pose.begin(); it != pose.end(); ++it)
            out.insert(partIndex(it.key(), anim), partChangeOf(it.value().toObject()));
        const QJsonObject st = o.value(u"state").toObject();
        for (auto it = st.begin(); it != st.end(); ++it) {
            const int part = partIndex(it.key(), anim);
            states.insert(part, stateIndex(part, it.value().toString(), anim));
        }
    };
    for (const QJsonValue &av : root.value(u"animations").toArray()) {
        const QJsonObject o = av.toObject();
        Animation a;
        a.name = o.value(u"name").toString();
        // animation() compares without regard to case, so "Wave" and "wave" count as duplicates.
        if (a.name.isEmpty() || p.animation(a.name))
            bad(where, QStringLiteral("una animación sin nombre o repetida (%1)").arg(a.name));
        a.internal = o.value(u"internal").toBool();
        a.hold = o.value(u"hold").toBool();
        a.loop = o.value(u"loop").toBool();
        a.startAtRest = o.value(u"fromRest").toBool();
        // returnMs defaults to 300 and is held to 0..10000; a frame's ms defaults to 200 and is
        // held to 0..60000.
        a.returnMs = std::clamp(o.value(u"returnMs").toInt(300), 0, 10000);
        readPoses(o.value(u"start").toObject(), a.name, a.start, a.startStates);
        for (const QJsonValue &fv : o.value(u"frames").toArray()) {
            const QJsonObject fo = fv.toObject();
            KeyFrame k;
            k.ms = std::clamp(fo.value(u"ms").toInt(200), 0, 60000);
            const QString ease = fo.value(u"ease").toString();
            // A missing or unknown ease means InOut.
            k.ease = ease == u"linear" ? KeyFrame::Linear
                   : ease == u"out"    ? KeyFrame::Out
                   : ease == u"in"     ? KeyFrame::In
                   : ease == u"back"   ? KeyFrame::Back
                                       : KeyFrame::InOut;
            readPoses(fo, a.name, k.parts, k.states);
            a.frames.append(k);
        }
        if (a.frames.isEmpty())
            bad(where, QStringLiteral("la animación %1 no tiene fotogramas").arg(a.name));
        p.animations.append(a);
    }
}

}  // namespace

PuppetPtr Puppet::fromJson(const QByteArray &json, const QString &where)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError)
        bad(where, QStringLiteral("%1 (posición %2)").arg(faltajson(err.error)).arg(err.offset));
    const QJsonObject root = doc.object();
    if (root.value(u"format").toString() != u"brunavelo-character")
        bad(where, QStringLiteral("no es un personaje de este programa"));
    if (root.value(u"version").toInt() != 1)
        bad(where, QStringLiteral("versión %1 desconocida").arg(root.value(u"version").toInt()));
    // Checked here too because fromJson can be handed bytes that did not come through load.
    if (json.size() > kMaxFichero)
        bad(where, QStringLiteral("es demasiado grande"));
    cabe(root, where);

    auto p = std::make_shared<Puppet>();
    p->name = root.value(u"name").toString();
    p->description = root.value(u"description").toString();
    p->voice = root.value(u"voice").toString();
    const int w = root.value(u"width").toInt(), h = root.value(u"height").toInt();
    if (w < 8 || h < 8 || w > 4000 || h > 4000)
        bad(where, QStringLiteral("tamaño %1 x %2 no válido").arg(w).arg(h));
    p->size = QSize(w, h);
    // The balloon anchor defaults to the horizontal centre a quarter of the way down; the figure's
    // pivot defaults to the bottom centre.
    p->balloonAnchor = pointOf(root.value(u"balloon"), QPointF(w / 2.0, h / 4.0));

    // Part 0 stands for the whole figure and has no drawing: paint, difference and changedArea
    // start at 1, while moving it moves every part.
    Part figure;
    figure.id = QStringLiteral("root");
    figure.box = QRectF(0, 0, w, h);
    figure.pivot = pointOf(root.value(u"pivot"), QPointF(w / 2.0, h));
    p->parts.append(figure);

    QHash<QString, int> index{{QStringLiteral("root"), 0}};
    // Mouth and eyes need the state names, and animations need the index and states, so these
    // calls must stay in this order.
    leerdibujos(leerpartes(root, where, *p, index), where, *p);
    ponerbocayojos(root, *p, index);
    leeranimaciones(root, where, *p, index);
    return p;
}

const Animation *Puppet::animation(const QString &name) const
{
    // Case-insensitive linear search; the first match wins.
    for (const Animation &a : animations)
        if (a.name.compare(name, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

QStringList Puppet::animationNames() const
{
    QStringList names;
    for (const Animation &a : animations)
        if (!a.internal)
            names.append(a.name);
    return names;
}

Pose Puppet::restPose() const
{
    Pose pose;
    pose.parts.resize(parts.size());
    for (int i = 0; i < parts.size(); ++i)
        pose.parts[i] = parts[i].rest;
    // Every part starts on its first drawing, index 0.
    pose.states.fill(0, parts.size());
    return pose;
}

Pose Puppet::poseAt(const Animation &a, const Pose &from, int ms) const
{
    // Either the rest pose or the current pose is the base, and the start changes and states are
    // applied to it once before any key frame.
    Pose base = a.startAtRest ? restPose() : from;
    for (auto it = a.start.begin(); it != a.start.end(); ++it)
        base.parts[it.key()] = it.value().applyTo(base.parts[it.key()]);
    for (auto it = a.startStates.begin(); it != a.startStates.end(); ++it)
        base.states[it.key()] = it.value();
    if (a.loop) {
        int cycle = 0;
        for (const KeyFrame &f : a.frames)
            cycle += f.ms;
        // A loop wraps time by the total frame time: with frames of 200 and 300 ms, 700 ms plays
        // as 200, the start of the second frame. A cycle of 0 is not wrapped.
        if (cycle > 0)
            ms %= cycle;
    }
    // The key poses build on each other: a part a frame leaves out stays put.
    Pose target = base;
    for (const KeyFrame &f : a.frames) {
        Pose next = target;
        for (auto it = f.parts.begin(); it != f.parts.end(); ++it)
            next.parts[it.key()] = it.value().applyTo(next.parts[it.key()]);
        for (auto it = f.states.begin(); it != f.states.end(); ++it)
            next.states[it.key()] = it.value();
        // With frames of 200 and 300 ms and ms=350, the first frame is complete and the second is
        // 150 ms in, so linear t=0.5 mixes halfway. Drawing states switch at the start of a frame,
        // since only parts are mixed.
        if (ms < f.ms) {
            const double t = eased(f.ease, double(ms) / f.ms);
            Pose out = next;
            for (int i = 0; i < out.parts.size(); ++i)
                out.parts[i] = PartPose::mix(target.parts[i], next.parts[i], t);
            return out;
        }
        ms -= f.ms;
        target = next;
    }
    // Past the last frame, hold and loop keep the final pose; without them, a returnMs of 0 snaps
    // to rest at once.
    if (a.hold || a.loop || a.returnMs <= 0)
        return ms >= a.returnMs && !a.hold && !a.loop ? restPose() : target;
    const Pose rest = restPose();
    if (ms >= a.returnMs)
        return rest;
    // The return eases from the last key pose to rest over returnMs with InOut.
    const double t = eased(KeyFrame::InOut, double(ms) / a.returnMs);
    Pose out = rest;
    for (int i = 0; i < out.parts.size(); ++i)
        out.parts[i] = PartPose::mix(target.parts[i], rest.parts[i], t);
    return out;
}

const QImage &Puppet::drawingImage(int part, int state, double scale) const
{
    // A change of scale throws away every cached picture, since each was drawn at the old size.
    if (scale != cacheScale_) {
        cache_.clear();
        cacheBytes_ = 0;
        cacheScale_ = scale;
    }
    // The key puts the part above bit 16 and the state below it.
    const quint64 key = (quint64(part) << 16) | quint64(state);
    auto it = cache_.find(key);
    if (it != cache_.end()) {
        it->used = ++cacheUse_;
        return it->image;
    }
    const Part &pt = parts[part];
    // Rounded up, with a minimum of 1: a box 10.3 units wide at scale 1 gives an 11-pixel picture.
    const QSize px(std::max(1, int(std::ceil(pt.box.width() * scale))),
                   std::max(1, int(std::ceil(pt.box.height() * scale))));
    // A clear border all round: the picture's edge is always see-through,
    // so it can be placed without smoothing its outline (see paint).
    QImage img(px + QSize(2 * kBorder, 2 * kBorder), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        // What strays outside the drawing's own box stays cut off.
        const QRectF inside(QPointF(kBorder, kBorder), QSizeF(px));
        ip.setClipRect(inside);
        // The state is clamped to the drawings that exist, so an out-of-range state shows the
        // first or the last.
        pt.drawings[std::clamp<int>(state, 0, int(pt.drawings.size()) - 1)]->render(&ip, inside);
    }
    // The least recently used pictures are evicted until the new one fits within kCacheBytes; when
    // the cache is empty, a picture larger than the budget is still kept.
    while (!cache_.isEmpty() && cacheBytes_ + img.sizeInBytes() > kCacheBytes) {
        auto oldest = cache_.begin();
        for (auto i = cache_.begin(); i != cache_.end(); ++i)
            if (i->used < oldest->used)
                oldest = i;
        cacheBytes_ -= oldest->image.sizeInBytes();
        cache_.erase(oldest);
    }
    cacheBytes_ += img.sizeInBytes();
    return cache_.insert(key, {img, ++cacheUse_})->image;
}

void Puppet::place(const Pose &pose, QVector<QTransform> &world, QVector<double> &opacity) const
{
    // Parents come before their children, so world[pt.parent] is already set when a child reads
    // it.
    world.resize(parts.size());
    opacity.fill(1.0, parts.size());
    for (int i = 0; i < parts.size(); ++i) {
        const Part &pt = parts[i];
        // value(i) gives a default PartPose when the pose holds fewer parts than the puppet.
        const PartPose &pp = pose.parts.value(i);
        QTransform local;
        // The part moves its pivot by (x, y), then rotates and scales about that pivot;
        // multiplying by the parent's world transform afterwards carries the parent's motion down
        // the tree.
        local.translate(pt.pivot.x() + pp.x, pt.pivot.y() + pp.y);
        local.rotate(pp.rot);
        local.scale(pp.sx, pp.sy);
        local.translate(-pt.pivot.x(), -pt.pivot.y());
        world[i] = i == 0 ? local : local * world[pt.parent];
        // Opacity multiplies down the tree: a child at 0.5 under a parent at 0.5 shows at 0.25.
        opacity[i] = (i == 0 ? 1.0 : opacity[pt.parent]) * pp.op;
    }
}

void Puppet::paint(QPainter &p, const Pose &pose, double scale) const
{
    const QTransform outer = p.transform();
    const QTransform view = QTransform::fromScale(scale, scale) * outer;
    QVector<QTransform> world;
    QVector<double> opacity;
    place(pose, world, opacity);
    // Smooth sampling inside the pictures; their outlines need no smoothing
    // (their borders are clear), which also spares the painter most of its
    // work: a smoothed outline costs it several times the picture itself.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 1; i < parts.size(); ++i) {
        // Parts at 1 % opacity or less are skipped and their pictures are never drawn.
        if (opacity[i] <= 0.01)
            continue;
        const Part &pt = parts[i];
        const QImage &img = drawingImage(i, pose.states.value(i), scale);
        // The drawing fills the box; its clear border lies just outside.
        const double bx = kBorder * pt.box.width() / (img.width() - 2 * kBorder);
        const double by = kBorder * pt.box.height() / (img.height() - 2 * kBorder);
        p.setTransform(world[i] * view);
        p.setOpacity(opacity[i]);
        p.drawImage(pt.box.adjusted(-bx, -by, bx, by), img);
    }
    p.setOpacity(1);
    // The transform and opacity are restored; the render hints set above stay as they are.
    p.setTransform(outer);
}

// Returns the largest movement of any box corner in device pixels, or the opacity change times 255
// if that is larger: 0.50 against 0.52 gives 5.1. The result is infinite when a part shows in only
// one pose or uses a different drawing.
double Puppet::difference(const Pose &a, const Pose &b, double scale) const
{
    QVector<QTransform> wa, wb;
    QVector<double> oa, ob;
    place(a, wa, oa);
    place(b, wb, ob);
    double most = 0;
    for (int i = 1; i < parts.size(); ++i) {
        const bool shownA = oa[i] > 0.01, shownB = ob[i] > 0.01;
        if (!shownA && !shownB)
            continue;
        if (shownA != shownB || a.states.value(i) != b.states.value(i))
            return std::numeric_limits<double>::infinity();
        // An opacity step of one level in 255 counts as a pixel.
        most = std::max(most, std::abs(oa[i] - ob[i]) * 255);
        const QRectF &r = parts[i].box;
        for (const QPointF &c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            most = std::max(most, QLineF(wa[i].map(c), wb[i].map(c)).length() * scale);
    }
    return most;
}

QRect Puppet::changedArea(const Pose &was, const Pose &pose, const QTransform &outer, double scale,
                          const QSize &picture) const
{
    QVector<QTransform> wa, wb;
    QVector<double> oa, ob;
    place(was, wa, oa);
    place(pose, wb, ob);
    const QTransform view = QTransform::fromScale(scale, scale) * outer;
    QRectF area;
    for (int i = 1; i < parts.size(); ++i) {
        const bool shownA = oa[i] > 0.01, shownB = ob[i] > 0.01;
        if (!shownA && !shownB)
            continue;
        // Transforms and opacity must match exactly for a part to be skipped; any change at all
        // marks its area.
        if (shownA == shownB && was.states.value(i) == pose.states.value(i) && oa[i] == ob[i]
            && wa[i] == wb[i])
            continue;
        // Where the picture was and where it goes, its clear border included.
        const double m = kBorder / scale;
        const QRectF r = parts[i].box.adjusted(-m, -m, m, m);
        if (shownA)
            area |= (wa[i] * view).mapRect(r);
        if (shownB)
            area |= (wb[i] * view).mapRect(r);
    }
    if (area.isEmpty())
        return QRect();
    // Rounded outward with one more pixel on every side, then clipped to the picture.
    return area.toAlignedRect().adjusted(-1, -1, 1, 1) & QRect(QPoint(0, 0), picture);
}

QRect Puppet::repaint(QImage &image, const Pose &was, const Pose &pose, const QTransform &outer,
                      double scale) const
{
    const QRect changed = changedArea(was, pose, outer, scale, image.size());
    if (changed.isEmpty())
        return QRect();
    const double dpr = image.devicePixelRatio();
    // With a device pixel ratio of 1, the changed rectangle and outer act in the image's own
    // pixels while painting; the ratio is restored afterwards.
    image.setDevicePixelRatio(1);
    {
        QPainter p(&image);
        p.setClipRect(changed);
        // The area is cleared first because parts draw with SourceOver and would otherwise pile
        // onto the old picture.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(changed, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setTransform(outer);
        paint(p, pose, scale);
    }
    image.setDevicePixelRatio(dpr);
    return changed;
}

QImage Puppet::frame(const Pose &pose, double scale) const
{
    // Rounded up, so a 100-unit canvas at scale 1.5 gives a 150-pixel image, and 101 units give
    // 152.
    QImage img(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    paint(p, pose, scale);
    return img;
}
