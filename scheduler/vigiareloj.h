// Tells when the wall clock jumps: the user or the network sets it, or the
// computer wakes from a suspend (the system counts that as a setting too).
// It reads no clock: it only learns that the clock moved, and sleeps until then.
#pragma once

#include <QObject>

class QSocketNotifier;

// A tick that waits for the turn of the minute wakes this many ms past it,
// so that it never falls just short of it.
constexpr int kMargenReloj = 20;

class VigiaReloj : public QObject {
    Q_OBJECT
public:
    explicit VigiaReloj(QObject *parent = nullptr);
    ~VigiaReloj() override;
    // False where the system cannot tell (the clock tick then keeps a
    // shorter pace).
    bool vigila() const { return fd_ >= 0; }

signals:
    void saltado();

private:
    void armar();
    void leer();
    int fd_ = -1;
    QSocketNotifier *aviso_ = nullptr;
};
