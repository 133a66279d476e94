// The message parser as a module: GMime and what it links (GLib's I/O,
// GPGME, IDN...) are loaded the first time a message is read.
#include "mail/core/modulomime.h"

extern "C" Q_DECL_EXPORT const FuncionesMime *brunavelo_mime()
{
    static const FuncionesMime f{&leecabecera, &leemensaje, &textocharset, &documentovisor};
    return &f;
}
