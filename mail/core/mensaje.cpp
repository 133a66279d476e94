// GLib's headers name members "signals": they come before Qt's macros.
#include <gmime/gmime.h>
#include <iconv.h>

#include "mail/core/mensaje.h"

#include <QDateTime>
#include <QStringDecoder>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>

namespace {

// GMime's global state, made once for the program.
GMimeParserOptions *opciones()
{
    // Built once, on the first parse, under C++'s guarantee that a static is initialised once even
    // across threads; every later parse shares the same options.
    static GMimeParserOptions *o = [] {
        g_mime_init();
        GMimeParserOptions *p = g_mime_parser_options_new();
        // Raw 8-bit headers and unknown character sets.
        const char *reserva[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(p, reserva);
        return p;
    }();
    return o;
}

struct Liberar {
    // Accepts null so that an empty Ref, left by a GMime call that failed, is simply not unreffed.
    void operator()(gpointer p) const { if (p) g_object_unref(p); }
};
template <class T> using Ref = std::unique_ptr<T, Liberar>;

struct LiberarTexto {
    void operator()(char *p) const { g_free(p); }
};

Ref<GMimeMessage> analizar(const QByteArray &crudo)
{
    GMimeParserOptions *o = opciones();
    Ref<GMimeStream> flujo(g_mime_stream_mem_new_with_buffer(crudo.constData(), size_t(crudo.size())));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(flujo.get()));
    // Empty when GMime cannot build a message; callers test for that.
    return Ref<GMimeMessage>(g_mime_parser_construct_message(parser.get(), o));
}

QString cp1252(const QByteArray &bytes)
{
    // Bytes that Windows-1252 leaves undefined keep their Latin-1 character.
    static const std::array<char16_t, 256> tabla = [] {
        std::array<char16_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = char16_t(i);
        // The table starts as Latin-1, and iconv is asked only about 0x80 to 0x9F, the one range
        // where Windows-1252 differs; without the set in iconv, plain Latin-1 is used.
        iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
        if (cd == iconv_t(-1))
            return t;
        for (int i = 0x80; i < 0xA0; ++i) {
            char in = char(i);
            char out[4] = {};
            char *pi = &in, *po = out;
            size_t li = 1, lo = sizeof out;
            // Kept only when iconv wrote exactly one UTF-16 unit, low byte first; any other result
            // leaves the Latin-1 value.
            if (iconv(cd, &pi, &li, &po, &lo) != size_t(-1) && lo == 2)
                t[i] = char16_t(uchar(out[0]) | uchar(out[1]) << 8);
            // Resets the conversion state between bytes.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        iconv_close(cd);
        return t;
    }();
    // One character per byte, so the result always has bytes.size() characters.
    QString s(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        s[i] = QChar(tabla[uchar(bytes[i])]);
    return s;
}

std::optional<QString> utf8estricto(const QByteArray &bytes)
{
    // Stateless: each call decodes on its own, and any invalid or cut-short sequence sets
    // hasError.
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = d.decode(bytes);
    if (d.hasError())
        return std::nullopt;
    return s;
}

// Through iconv; nothing when the set is unknown or the bytes do not fit it.
std::optional<QString> coniconv(const QByteArray &bytes, const QByteArray &charset)
{
    const char *nombre = g_mime_charset_iconv_name(charset.constData());
    // Uses GMime's iconv name for the set when it has one, otherwise the name as written.
    iconv_t cd = iconv_open("UTF-8", nombre ? nombre : charset.constData());
    if (cd == iconv_t(-1))
        return std::nullopt;
    QByteArray out;
    // Starts at twice the input plus some slack and doubles on E2BIG; usado keeps what was written
    // across resizes.
    out.resize(bytes.size() * 2 + 16);
    char *pi = const_cast<char *>(bytes.constData());
    size_t li = size_t(bytes.size());
    size_t usado = 0;
    bool ok = true;
    while (li > 0) {
        char *po = out.data() + usado;
        size_t lo = size_t(out.size()) - usado;
        const size_t r = iconv(cd, &pi, &li, &po, &lo);
        // Measured before any resize, since resizing may move out's data.
        usado = size_t(po - out.data());
        if (r != size_t(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ or EINVAL: not this set
        break;
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.truncate(qsizetype(usado));
    return QString::fromUtf8(out);
}

QByteArray contenido(GMimePart *parte)
{
    GMimeDataWrapper *w = g_mime_part_get_content(parte);
    // A part with no content yields empty bytes.
    if (!w)
        return {};
    Ref<GMimeStream> mem(g_mime_stream_mem_new());
    // Writing through the data wrapper undoes the transfer encoding, so the bytes are the content
    // in its own character set.
    g_mime_data_wrapper_write_to_stream(w, mem.get());
    GByteArray *a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return QByteArray(reinterpret_cast<const char *>(a->data), qsizetype(a->len));
}

ParteCorreo leeparte(GMimeObject *o)
{
    ParteCorreo p;
    if (GMimeContentType *ct = g_mime_object_get_content_type(o)) {
        // The MIME type comes as a newly allocated string, freed by LiberarTexto.
        std::unique_ptr<char, LiberarTexto> mime(g_mime_content_type_get_mime_type(ct));
        p.tipo = QString::fromUtf8(mime.get()).toLower();
        p.html = g_mime_content_type_is_type(ct, "text", "html");
    }
    // Anything that is not a leaf part, an attached message for one, keeps only its type.
    if (!GMIME_IS_PART(o))
        return p;
    GMimePart *parte = GMIME_PART(o);
    p.adjunto = g_mime_part_is_attachment(parte);
    p.texto = GMIME_IS_TEXT_PART(o);
    // Only text parts have their bytes read and decoded; other parts leave contenido empty.
    if (p.texto) {
        const char *cs = g_mime_object_get_content_type_parameter(o, "charset");
        // A missing charset becomes an empty name, which textocharset skips, going straight to
        // UTF-8 or Windows-1252.
        p.contenido = textocharset(contenido(parte), QByteArray(cs ? cs : ""));
        p.contenido.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    return p;
}

void alhoja(GMimeObject *, GMimeObject *parte, gpointer datos)
{
    // The walk visits containers as well; skipping them keeps partes to leaves.
    if (GMIME_IS_MULTIPART(parte))
        return;
    static_cast<QList<ParteCorreo> *>(datos)->append(leeparte(parte));
}

} // namespace

QString textocharset(const QByteArray &bytes, const QByteArray &charset)
{
    // Named set first, then strict UTF-8, then Windows-1252, which cannot fail, so some text
    // always comes out.
    if (!charset.trimmed().isEmpty())
        if (auto s = coniconv(bytes, charset.trimmed()))
            return *s;
    if (auto s = utf8estricto(bytes))
        return *s;
    return cp1252(bytes);
}

CabeceraCorreo leecabecera(const QByteArray &crudo)
{
    CabeceraCorreo c;
    Ref<GMimeMessage> m = analizar(crudo);
    // Input GMime cannot parse yields an empty header.
    if (!m)
        return c;
    if (const char *s = g_mime_message_get_subject(m.get()))
        c.asunto = QString::fromUtf8(s);
    if (InternetAddressList *de = g_mime_message_get_from(m.get())) {
        std::unique_ptr<char, LiberarTexto> t(internet_address_list_to_string(de, nullptr, FALSE));
        if (t)
            c.desde = QString::fromUtf8(t.get());
    }
    if (GDateTime *d = g_mime_message_get_date(m.get()))
        c.fecha = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(d)).toString(QStringLiteral("dd/MM/yy"));
    return c;
}

MensajeCorreo leemensaje(const QByteArray &crudo)
{
    MensajeCorreo r;
    Ref<GMimeMessage> m = analizar(crudo);
    if (!m)
        return r;
    GMimeObject *raiz = g_mime_message_get_mime_part(m.get());
    if (!raiz)
        return r;
    // A multipart message fills partes and leaves cuerpo empty; any other message sets only
    // cuerpo.
    if (GMIME_IS_MULTIPART(raiz)) {
        r.conpartes = true;
        g_mime_message_foreach(m.get(), alhoja, &r.partes);
        return r;
    }
    const ParteCorreo p = leeparte(raiz);
    r.cuerpo = p.contenido;
    r.cuerpohtml = p.html;
    return r;
}

QString documentovisor(const QList<ParteCorreo> &textos)
{
    // A single HTML text is passed on whole, with its own head; otherwise every text goes into one
    // new document, HTML inserted as is and plain text escaped in a wrapping pre.
    if (textos.size() == 1 && textos.first().html)
        return textos.first().contenido;
    QString doc = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>");
    for (const ParteCorreo &p : textos) {
        if (p.html)
            doc += p.contenido;
        else
            doc += QStringLiteral("<pre style=\"white-space: pre-wrap; font-family: sans-serif\">")
                   + p.contenido.toHtmlEscaped() + QStringLiteral("</pre>");
    }
    return doc + QStringLiteral("</body></html>");
}
