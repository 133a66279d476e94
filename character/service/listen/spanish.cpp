/*
 * Holds a fixed list of frequent Spanish words and a letter-by-letter conversion of a Spanish
 * spelling into phone names of the kind in the English dictionary (AA, EY, CH, HH). spanishPhones
 * lowercases the word and maps each letter to zero, one or two phones. It looks one letter either
 * side to handle digraphs, silent letters and glides. It returns an empty list as soon as any
 * character has no rule.
 */
#include "character/service/listen/spanish.h"

namespace listen {

// Splitting on single spaces with SkipEmptyParts gives one entry per word, in the literal's order.
QStringList commonSpanishWords()
{
    // Frequent words of spoken Spanish. Many everyday words are not here
    // (greetings, thanks): they are what tells whether the rivals help with
    // Spanish they do not list.
    return QStringLiteral(
               "de la que el en y a los se del las un por con una su para es al lo como más o pero sus le ha "
               "me si sin sobre este ya entre cuando todo esta ser son dos también fue había era muy años hasta "
               "desde mi porque qué sólo han yo hay vez puede todos así nos ni parte tiene él uno donde bien "
               "tiempo mismo ese ahora cada vida otro después te otros aunque esa eso hace otra tan durante "
               "siempre día tanto ella tres sí dijo sido gran país según menos mundo año antes estado quiero "
               "mucho sea tengo hacer eres estoy tienes vale gente cosa cosas algo nunca mejor casa "
               "luego aquí allí entonces pues mira digo dice sabes creo bueno vamos voy vas va "
               "oiga perdona favor momento trabajo hombre mujer niño niña padre madre hijo hija amigo "
               "hermano coche calle ciudad noche semana hoy pan leche carne fruta dinero "
               "temprano rápido despacio grande pequeño nuevo viejo alto bajo primero último mal poco "
               "cuatro cinco seis siete ocho nueve diez cien mil lunes martes jueves viernes sábado domingo "
               "enero abril junio julio agosto hora minuto puerta ventana cocina baño cama silla libro "
               "papel teléfono llamar comer beber dormir salir entrar hablar decir ver mirar oír escuchar "
               "esperar venir ir dar tomar poner dejar seguir llevar pensar querer saber conocer")
        .split(u' ', Qt::SkipEmptyParts);
}

namespace {

bool isVowel(QChar c) { return QStringLiteral("aeiouáéíóúü").contains(c); }
bool isFront(QChar c) { return QStringLiteral("eiéí").contains(c); }
// Strong here means a, e, o or any accented vowel; a plain i or u beside one becomes a glide (Y,
// W) rather than a full vowel.
bool isStrong(QChar c) { return QStringLiteral("aeoáéíóú").contains(c); }

}  // namespace

QStringList spanishPhones(const QString &word)
{
    // The switch only lists lowercase letters, so capitals must be folded first.
    const QString w = word.toLower();
    QStringList out;
    for (qsizetype i = 0; i < w.size(); ++i) {
        const QChar c = w.at(i);
        // At either end of the word this is a null QChar, which none of the helper strings
        // contains, so a word edge counts as neither vowel nor front vowel.
        const QChar next = i + 1 < w.size() ? w.at(i + 1) : QChar();
        const QChar prev = i > 0 ? w.at(i - 1) : QChar();
        // A weak vowel (i, u) beside another vowel glides into it.
        auto glide = [&] { return (isVowel(prev) && isStrong(prev)) || (isVowel(next) && isStrong(next)); };
        switch (c.unicode()) {
        case u'a': case u'á': out << QStringLiteral("AA"); break;
        case u'e': case u'é': out << QStringLiteral("EY"); break;
        case u'o': case u'ó': out << QStringLiteral("OW"); break;
        case u'í': out << QStringLiteral("IY"); break;
        case u'ú': out << QStringLiteral("UW"); break;
        // "hija": i sits between h and j, neither a vowel, so IY; the whole word gives IY HH AA.
        case u'i': out << (glide() ? QStringLiteral("Y") : QStringLiteral("IY")); break;
        case u'u':
        case u'ü':
            // Silent in "gue", "gui", "que", "qui".
            if ((prev == u'q' || prev == u'g') && c == u'u' && isFront(next))
                break;
            out << (glide() ? QStringLiteral("W") : QStringLiteral("UW"));
            break;
        case u'b': case u'v': out << QStringLiteral("B"); break;
        case u'c':
            if (next == u'h') {
                out << QStringLiteral("CH");
                // The h of "ch" is consumed here so the silent-h case never sees it.
                ++i;
            } else {
                // "cinco": c before i gives S, c before o gives K, so S IY N K OW.
                out << (isFront(next) ? QStringLiteral("S") : QStringLiteral("K"));
            }
            break;
        case u'd': out << QStringLiteral("D"); break;
        case u'f': out << QStringLiteral("F"); break;
        // "gente" gives HH EY N T EY; before a, o, u or a consonant it stays G.
        case u'g': out << (isFront(next) ? QStringLiteral("HH") : QStringLiteral("G")); break;
        case u'h': break;   // silent
        case u'j': out << QStringLiteral("HH"); break;
        case u'k': case u'q': out << QStringLiteral("K"); break;
        case u'l':
            if (next == u'l') {
                out << QStringLiteral("Y");
                ++i;
            } else {
                out << QStringLiteral("L");
            }
            break;
        case u'm': out << QStringLiteral("M"); break;
        case u'n': out << QStringLiteral("N"); break;
        // ñ is the only letter giving two phones, besides x.
        case u'ñ': out << QStringLiteral("N") << QStringLiteral("Y"); break;
        case u'p': out << QStringLiteral("P"); break;
        case u'r':
            out << QStringLiteral("R");
            if (next == u'r')
                ++i;
            break;
        case u's': case u'z': out << QStringLiteral("S"); break;
        case u't': out << QStringLiteral("T"); break;
        case u'w': out << QStringLiteral("W"); break;
        case u'x': out << QStringLiteral("K") << QStringLiteral("S"); break;
        // y is a vowel at the end or before a consonant: "hoy" gives OW IY, while "ya" gives Y AA.
        case u'y': out << (i + 1 == w.size() || !isVowel(next) ? QStringLiteral("IY") : QStringLiteral("Y")); break;
        // Any character without a rule (a digit, a hyphen, a letter such as à) abandons the whole
        // word, not just that letter.
        default: return {};
        }
    }
    return out;
}

}  // namespace listen
