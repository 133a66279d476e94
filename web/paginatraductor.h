// The "Traductor" page: the source text goes to the translation service
// inside a request address, wrapped in two markers; the translation is cut
// out of the answer page's text and read aloud. It also starts the local
// translation service, which the browser's news and page translation use.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class Anfitrion;
class IniFile;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QUrl;
class PaginaOculta;
class TRadioGroup;
class ServicioLocal;

class PaginaTraductor : public QWidget {
    Q_OBJECT
public:
    explicit PaginaTraductor(Anfitrion &anfitrion, QWidget *parent = nullptr);

    TRadioGroup *RadioGroup5 = nullptr;  // "Metodo"
    QComboBox *IDIOMA = nullptr;         // the pair, by caption
    QComboBox *CODID = nullptr;          // its code, hidden
    QPushButton *Botontrad = nullptr;    // "&Traducir"
    QLabel *Labnumconv = nullptr;        // number of pairs
    QLabel *Label10 = nullptr;           // status
    QLabel *Label7 = nullptr;            // "Original"
    QLabel *Label8 = nullptr;            // "Traducido ..."
    QPlainTextEdit *MemoOri = nullptr;   // source text
    QPlainTextEdit *MemoTrad = nullptr;  // translation
    QLineEdit *EditServidor = nullptr;   // translation host; empty: this computer
    // Loads the service's answer page and gives its text.
    PaginaOculta *WB1 = nullptr;
    // Starts and ends the local translation service.
    ServicioLocal *serviciolocal = nullptr;

    // ---- settings: [Traductor] Servidor
    void cargar(const IniFile &ini);
    void guardar(IniFile &ini) const;

    // Counts translation requests: only the latest one is sent.
    int turnotraduccion = 0;
    QString marcainicio;
    QString marcafin;

    void cargaidiomas();
    void RadioGroup5Click();
    void IDIOMAChange();
    void BotontradClick();
    // Translates this text as the button does, in place of the original.
    void traducir(const QString &texto);
    void traduce();
    void pidetraduccion(const QUrl &direccion, const QString &inicio, const QString &fin);
    QString extraetraduccion(const QString &pagina);
    void WB1DocumentComplete();
    void WB1NewWindow2(const QUrl &direccion, bool *cancelar);
    // The translation host: the setting, or the local service once it
    // answers; an invalid address when none can be had.
    void conservidor(std::function<void(const QUrl &)> hecho);
    void parar();  // stop the request on its way

private:
    Anfitrion &anfitrion_;
};
