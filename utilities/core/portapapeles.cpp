/*
 * Tells copied web addresses apart by an exact, case-sensitive prefix.
 */
#include "utilities/core/portapapeles.h"

bool esdireccionhttp(const QString &texto)
{
    return texto.startsWith(QLatin1String("http://"), Qt::CaseSensitive);
}
