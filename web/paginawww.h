// The "WWW" page: a small browser whose page the character reads, whole or
// the marked part, and which the translation service shows in English.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class Anfitrion;
class IniFile;
class QVBoxLayout;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QUrl;
class WebPane;

class PaginaWWW : public QWidget {
    Q_OBJECT
public:
    explicit PaginaWWW(Anfitrion &anfitrion, QWidget *parent = nullptr);

    QStatusBar *StatusBar1 = nullptr;  // strip behind the controls
    QCheckBox *CheckBox5 = nullptr;   // "Lectura Automática"
    QPushButton *Button29 = nullptr;  // "Noticias Brunavelo"
    QPushButton *Button31 = nullptr;  // "<<" back
    QPushButton *Button34 = nullptr;  // ">>" forward
    QPushButton *Button35 = nullptr;  // "Refres"
    QPushButton *Button36 = nullptr;  // "Stop"
    QPushButton *Button47 = nullptr;  // "Fav"
    QComboBox *IEAddress1 = nullptr;  // address with history
    QPushButton *Button41 = nullptr;  // "Navegar"
    QComboBox *ComboBox5 = nullptr;   // "English/Spanish", shown only
    QPushButton *Button40 = nullptr;  // "Traducir" the page
    QPushButton *Button10 = nullptr;  // "Lee Todo"
    QPushButton *Button30 = nullptr;  // "Lee Marcado"
    QRadioButton *RadioButton1 = nullptr;  // load indicator
    // The browser view, made the first time the page is shown.
    WebPane *webbrowser1 = nullptr;

    // ---- settings: [WWW] Lecturautomatica
    void cargar(const IniFile &ini);
    void guardar(IniFile &ini) const;

    // The browser view, made on first use.
    WebPane *navegador();
    void navega(const QString &direccion);
    // Where the news page was last asked for, shown as "brunavelo:noticias".
    QString direccionnoticias;
    QString muestradireccion(const QUrl &u) const;
    void Button29Click();  // news page
    void Button31Click();
    void Button34Click();
    void Button35Click();
    void Button36Click();
    void Button41Click();
    void IEAddress1UrlSelected();
    void Button40Click();
    void Button10Click();
    void Button30Click();
    void webbrowser1DownloadBegin();
    void webbrowser1DownloadComplete();
    void webbrowser1ProgressChange(int progreso, int maximo);
    void webbrowser1DocumentComplete();
    void pararnavegador();  // stop any page load

    // The translation host (the setting, or the local service once it
    // answers), set by the shell when it wires the pages; left empty, there is
    // none and the page says so.
    std::function<void(std::function<void(const QUrl &)> hecho)> conservidor;

private:
    void preguntarservidor(std::function<void(const QUrl &)> hecho);
    QVBoxLayout *disposicion = nullptr;  // the strip, then the browser
    Anfitrion &anfitrion_;
};
