#include "scheduler/vigiareloj.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

VigiaReloj::VigiaReloj(QObject *parent) : QObject(parent)
{
    fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        return;
    armar();
    if (fd_ < 0)
        return;
    aviso_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(aviso_, &QSocketNotifier::activated, this, &VigiaReloj::leer);
}

VigiaReloj::~VigiaReloj()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void VigiaReloj::armar()
{
    // A time far ahead that never comes: what matters is that a setting of
    // the clock cancels the wait.
    itimerspec t{};
    t.it_value.tv_sec = 4'000'000'000;
    if (::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &t, nullptr) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void VigiaReloj::leer()
{
    uint64_t veces = 0;
    const ssize_t n = ::read(fd_, &veces, sizeof veces);
    if (n < 0 && errno == EAGAIN)
        return;
    // ECANCELED: the clock was set. Either way, wait for the next jump.
    armar();
    if (fd_ < 0 && aviso_)
        aviso_->setEnabled(false);
    emit saltado();
}
