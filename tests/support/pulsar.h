// Presses a control the way a user does: found by its design name, shown and
// enabled, then clicked.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QtTest>

// Fails the test when no such button exists, or it is hidden or disabled.
inline bool pulsar(QWidget *root, const char *name)
{
    const auto found = root->findChildren<QAbstractButton *>(QLatin1String(name));
    if (found.size() != 1) {
        qWarning("%s button %s", found.isEmpty() ? "no" : "more than one", name);
        return false;
    }
    QAbstractButton *b = found.first();
    if (b->isHidden() || !b->isEnabled()) {
        qWarning("button %s cannot be pressed (hidden or disabled)", name);
        return false;
    }
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

// The same for an entry of a menu.
inline bool elegir(QObject *root, const char *name)
{
    auto *a = root->findChild<QAction *>(QLatin1String(name));
    if (!a || !a->isEnabled() || !a->isVisible())
        return false;
    a->trigger();
    return true;
}
