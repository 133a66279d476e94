// Root reads and writes any file whatever its rights. While one of these
// lives, the calling thread (and any thread it starts) obeys file rights as
// an ordinary user does: the two capabilities that override them (or those
// given) are taken out of its effective set, and put back at the end. Does
// nothing for a user who never had them.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

class SinPermisos {
public:
    // quitar: the capabilities to give up (by default, those that override
    // file rights).
    explicit SinPermisos(std::initializer_list<int> quitar = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    {
        if (!leer(datos_))
            std::abort();
        __user_cap_data_struct sin[_LINUX_CAPABILITY_U32S_3];
        for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i)
            sin[i] = datos_[i];
        for (int cap : quitar)
            sin[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        if (!escribir(sin)) {
            std::perror("capset");
            std::abort();
        }
    }
    ~SinPermisos() { escribir(datos_); }
    SinPermisos(const SinPermisos &) = delete;
    SinPermisos &operator=(const SinPermisos &) = delete;

private:
    static bool leer(__user_cap_data_struct *d)
    {
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &h, d) == 0;
    }
    static bool escribir(__user_cap_data_struct *d)
    {
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &h, d) == 0;
    }
    __user_cap_data_struct datos_[_LINUX_CAPABILITY_U32S_3] = {};
};
