// The character stands on top of every window; a dialog or a box that opens
// under it would have its text covered. While such a window is open the
// character steps aside to the nearest free place on the screen, and goes
// back where it was once the window is gone (unless the user moved it
// meanwhile: that is its new place).
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <functional>

class AgentCharacter;
class QWidget;

class Apartador : public QObject {
    Q_OBJECT
public:
    // personaje: the character loaded now, or null. principal: the main
    // window, which the character may stand on as ever.
    Apartador(std::function<AgentCharacter *()> personaje, QWidget *principal, QObject *parent = nullptr);
    ~Apartador() override;

    // Whether the character stands aside now.
    bool apartado() const { return apartado_; }
    // Room kept between the character and a window.
    static constexpr int kMargen = 8;

    // Where a box of size tamano, wanting to stand at casa, stands clear of
    // every window in ventanas, within pantalla, as near casa as it can; an
    // invalid point when there is no room. (No widgets: the rule alone.)
    static QPoint sitiolibre(const QRect &casa, const QList<QRect> &ventanas, const QRect &pantalla);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    bool tapa(const QWidget *w) const;  // a window the character must not cover
    void revisar();
    QList<QRect> ventanas() const;
    QRect globo() const;  // the balloon, where it stands now (invalid when hidden)

    std::function<AgentCharacter *()> personaje_;
    QWidget *principal_;
    QTimer pendiente_;
    AgentCharacter *apartadode_ = nullptr;
    bool apartado_ = false;
    QPoint casa_;    // where the user has it
    QPoint puesto_;  // where it was put aside
};
