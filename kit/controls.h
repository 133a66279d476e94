// Small controls the window needs that Qt does not have as such.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <QStringList>

#include <QRect>

#include <functional>
#include <initializer_list>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;
class QLineEdit;
class QToolButton;

// A titled group of radio items with one index; -1 is "no item selected".
// Setting an index limits it: below -1 becomes -1, past the end the last item.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString &caption, const QStringList &items, QWidget *parent = nullptr);
    int itemIndex() const { return index_; }
    void setItemIndex(int i);
    int count() const;
    QString itemText(int i) const;
signals:
    void clicked();  // the user picked an item
    void cambiado();  // the index changed, by the user or by the program
private:
    QButtonGroup *group_;
    int index_ = -1;
};

// Arrow buttons bound to an edit box holding a whole number.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit *associate, int min, int max, QWidget *parent = nullptr);
    int position() const { return position_; }
    // Limits to the range and writes the number into the associated box.
    void setPosition(int p);
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    void setWrap(bool w) { wrap_ = w; }
signals:
    void changed(int position);
private:
    void step(int delta);
    QLineEdit *edit_;
    int min_, max_, position_;
    bool wrap_ = false;
};

// A label that reports double-clicks.
class TLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void doubleClicked();
    void clicked();
protected:
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
};

// A horizontal slider with its design name, range, tick step, position and place.
class QSlider *crearslider(QWidget *parent, const char *name, int min, int max, int tick, int pos,
                           const QRect &place);
// A radio group with its design name, caption, items, chosen item and place.
TRadioGroup *crearradios(QWidget *parent, const char *name, const QString &caption,
                         const QStringList &items, int index, const QRect &place);
// A label with its design name, caption and place, naming the control it
// describes (its mnemonic moves there; screen readers read it for it).
QLabel *crearetiqueta(QWidget *parent, const char *name, const QString &caption, const QRect &place,
                      QWidget *buddy);

// A button as wide as its caption needs, for a short one ("<<", ".wav"): the
// style would make it as wide as a word button.
void anchojusto(QAbstractButton *b);
// An editable box of a list whose items may be long (addresses, ids): its
// width keeps to about this many characters, the list shows them whole.
void anchocaracteres(QComboBox *c, int caracteres);

// A label whose text is laid out on up to lineas lines: it wraps, and keeps
// their height whatever width the layout gives it (a page's height is worked
// out from its controls' least sizes, not from what a width would need).
void envolver(QLabel *l, int lineas);

// The width a small dialog needs for its title to be read whole in the
// window's frame, in this font.
int anchotitulo(const QString &titulo, const QFont &letra);

// Names w for screen readers. An editable combo box's edit box is reached
// on its own, so it gets the same name.
void nombrar(QWidget *w, const QString &nombre);
// Makes the label name the control it describes (see nombrar).
void rotular(QLabel *etiqueta, QWidget *w);

// A row of controls, left to right, and room after them when estirar.
QHBoxLayout *fila(std::initializer_list<QWidget *> controles, bool estirar = true);
// A page of two columns (left and right, each its controls from top to
// bottom), as the settings pages have; the grid's next rows go across both.
QGridLayout *doscolumnas(QWidget *pagina, QVBoxLayout *izquierda, QVBoxLayout *derecha);

// A control with its design name, caption (or text), place and hint. An
// empty place leaves it to a layout.
template <class W>
W *crear(QWidget *parent, const char *name, const QString &caption, const QRect &place,
         const QString &hint = QString())
{
    auto *w = new W(caption, parent);
    w->setObjectName(QLatin1String(name));
    if (!place.isNull())
        w->setGeometry(place);
    if (!hint.isEmpty())
        w->setToolTip(hint);
    return w;
}
