#include "character/service/listen/cnumbers.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace listen {

namespace {

// The global locale of the first use with its numbers made C; made once and
// kept for the process's life (threads may hold it).
locale_t cNumeric()
{
    static const locale_t l = [] {
        locale_t base = duplocale(LC_GLOBAL_LOCALE);
        locale_t made = base ? newlocale(LC_NUMERIC_MASK, "C", base) : nullptr;
        if (!made) {
            if (base)
                freelocale(base);
            made = newlocale(LC_ALL_MASK, "C", nullptr);
        }
        return made;
    }();
    return l;
}

}  // namespace

CNumbers::CNumbers() : previous_(nullptr)
{
    if (const locale_t c = cNumeric())
        previous_ = uselocale(c);
}

CNumbers::~CNumbers()
{
    if (previous_)
        uselocale(static_cast<locale_t>(previous_));
}

void useCNumbersOnThisThread()
{
    if (const locale_t c = cNumeric())
        uselocale(c);
}

bool readsCNumbers()
{
    char *end = nullptr;
    const double v = std::strtod("0.5", &end);  // locale probe
    return v == 0.5 && end && *end == '\0';
}

QProcessEnvironment cLocaleEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("LC_NUMERIC"), QStringLiteral("C"));
    return env;
}

}  // namespace listen
