/*
 * Keeps the order of opened windows, so that closing one resumes the screen below it. push and pop
 * change the order, and the show and hide methods build on them. The entries are QPointers that
 * turn null when a widget is deleted elsewhere, so the stack does not own its widgets and its
 * readers skip the null entries.
 */
#include "WindowStack.h"

#include "BasicWidget.h"

#include <QDebug>

namespace {
WindowStack*& stackInstance()
{
    static WindowStack* stack = nullptr;
    return stack;
}
} // namespace

WindowStack* WindowStack::instance()
{
    WindowStack*& stack = stackInstance();
    if (stack == nullptr)
        stack = new WindowStack;
    return stack;
}

void WindowStack::destroy()
{
    delete stackInstance();
    stackInstance() = nullptr;
}

void WindowStack::dropDeleted()
{
    // Runs from the end down, since removing an entry shifts those after it.
    for (int i = stack_.size() - 1; i >= 0; --i) {
        if (stack_.at(i).isNull())
            stack_.removeAt(i);
    }
}

void WindowStack::push(QWidget* widget)
{
    if (widget == nullptr)
        return;
    qDebug("push window:%s", qPrintable(widget->objectName()));
    stack_.append(widget);
}

QWidget* WindowStack::pop()
{
    // Null entries must go first, or takeLast could give a null widget whose name is read below.
    dropDeleted();
    if (stack_.isEmpty())
        return nullptr;
    QWidget* widget = stack_.takeLast().data();
    qDebug("pop window:%s", qPrintable(widget->objectName()));
    // Plain widgets (the home screen) may sit on the stack; only screens resume.
    if (auto* below = qobject_cast<BasicWidget*>(top()))
        below->onResume();
    return widget;
}

void WindowStack::showWindow(QWidget* widget)
{
    if (widget == nullptr)
        return;
    // A window already shown keeps its place and gets no second entry.
    if (widget->isHidden())
        push(widget);
    widget->show();
}

void WindowStack::hideWindow(QWidget* widget)
{
    if (widget == nullptr)
        return;
    // A widget deeper down is only hidden and keeps its entry.
    if (widget == top())
        pop();
    widget->hide();
}

void WindowStack::pushAndShow(QWidget* widget)
{
    if (widget == nullptr)
        return;
    push(widget);
    widget->show();
}

void WindowStack::popAndHide()
{
    if (QWidget* widget = pop())
        widget->hide();
}

void WindowStack::popHideAndDelete()
{
    if (QWidget* widget = pop()) {
        widget->hide();
        // Deletion waits for the event loop, so a widget may close itself from its own slot.
        widget->deleteLater();
    }
}

QWidget* WindowStack::top() const
{
    for (int i = stack_.size() - 1; i >= 0; --i) {
        if (!stack_.at(i).isNull())
            return stack_.at(i).data();
    }
    return nullptr;
}

int WindowStack::size() const
{
    int n = 0;
    for (const QPointer<QWidget>& w : stack_)
        n += w.isNull() ? 0 : 1;
    return n;
}

QList<QWidget*> WindowStack::widgets() const
{
    QList<QWidget*> out;
    for (const QPointer<QWidget>& w : stack_) {
        if (!w.isNull())
            out.append(w.data());
    }
    return out;
}
