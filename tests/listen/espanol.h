// The listening tests run as a Spanish user has it: es_ES.UTF-8, whose
// decimal comma broke the numbers pocketsphinx and sphinxtrain read (issue
// 31). The locale is named before Qt sets the process's locale from the
// environment, whatever the caller chose; scripts/install-deps.sh generates it.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <clocale>
#include <cstring>

namespace espanol {

// Call first in main, before the application object is made.
inline void comoUnUsuarioEspanol()
{
    qputenv("LC_ALL", "es_ES.UTF-8");
    qputenv("LANG", "es_ES.UTF-8");
}

// True once the process reads and writes numbers with a decimal comma.
inline bool comaDecimal()
{
    const lconv *l = std::localeconv();
    return l && l->decimal_point && std::strcmp(l->decimal_point, ",") == 0;
}

}  // namespace espanol

// main() for a Qt Test under es_ES.UTF-8: App is QApplication or QCoreApplication.
#define ESPANOL_TEST_MAIN(App, TestObject)                                                                            \
    int main(int argc, char **argv)                                                                                   \
    {                                                                                                                 \
        espanol::comoUnUsuarioEspanol();                                                                              \
        App app(argc, argv);                                                                                          \
        TestObject t;                                                                                                 \
        return QTest::qExec(&t, argc, argv);                                                                          \
    }
