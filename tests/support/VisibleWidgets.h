// Finding the program's widgets as a user sees them, for the plugins that
// drive the unchanged program (the demo's tour, the program tests' presses):
// the tabs share their outlets' object names, and only the selected tab's
// view is shown.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

namespace testsupport {

// The first visible top-level widget of that object name.
inline QWidget* visibleTopLevel(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// The first visible child of that object name.
template <class T>
T* visibleChild(QWidget* parent, const QString& name)
{
    if (!parent)
        return nullptr;
    for (T* w : parent->findChildren<T*>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

} // namespace testsupport
