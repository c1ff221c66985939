#pragma once
// Finding a window's control by its object name in the window tests.

#include <QString>
#include <QWidget>
#include <QtGlobal>

template <typename T>
T *control(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}
