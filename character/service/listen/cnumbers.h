// Numbers the C way, whatever the user's locale. pocketsphinx and sphinxbase
// read numbers with the C library (the MLLR transform with fscanf), which
// follows the process's locale: Qt sets it from the environment at start-up,
// and under es_ES.UTF-8 that reads "0.98" as 0 and stops at the point. Every
// call into them runs with a C numeric locale on its own thread (POSIX
// uselocale: other threads, and Qt's own QLocale, are untouched), and the
// tools of sphinxtrain run with LC_ALL=C.
#pragma once

#include <QProcessEnvironment>

namespace listen {

// For the life of the object, the calling thread reads and writes numbers as
// the C locale does; the thread's locale before is restored after.
class CNumbers {
public:
    CNumbers();
    ~CNumbers();
    CNumbers(const CNumbers &) = delete;
    CNumbers &operator=(const CNumbers &) = delete;

private:
    void *previous_;   // the thread's locale_t before
};

// The same for the rest of the calling thread's life (the listening thread).
void useCNumbersOnThisThread();

// True when the calling thread now reads "0.5" as a half (a decimal point).
bool readsCNumbers();

// The environment for a tool that reads or writes numbers: this process's,
// with LC_ALL=C.
QProcessEnvironment cLocaleEnvironment();

}  // namespace listen
