// The main window as the program a page talks to.
#include "app/ubrunavelo18.h"

namespace {

class VentanaAnfitrion final : public Anfitrion {
public:
    explicit VentanaAnfitrion(TForm1 &w) : w_(w) {}
    QDateTime reloj() const override { return w_.reloj(); }
    void hablar(const QString &texto, const QString &modo) override { w_.Hablar(texto, modo); }
    void avisar(const QString &mensaje) override { w_.avisar(mensaje); }
    QString dirprograma() const override
    {
        // Adds a trailing slash only when missing, so callers can append a file name directly:
        // "/opt/b" becomes "/opt/b/", while "/opt/b/" is returned unchanged.
        return w_.dirprograma.endsWith(QLatin1Char('/')) ? w_.dirprograma : w_.dirprograma + QLatin1Char('/');
    }
    TablaTareas &tareas() override { return w_.tareas(); }

private:
    TForm1 &w_;
};

} // namespace

Anfitrion &TForm1::anfitrion()
{
    // Created on the first call and kept in anfitrion_, so every caller gets the same object; it
    // holds a reference to this window and must not outlive it.
    if (!anfitrion_)
        anfitrion_ = std::make_unique<VentanaAnfitrion>(*this);
    return *anfitrion_;
}
