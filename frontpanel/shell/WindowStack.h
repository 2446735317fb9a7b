// The process-wide stack of screens shown through it: showing a hidden
// screen pushes it, hiding the top screen pops it and resumes the one below.
// It does not own the widgets; one that is deleted while on the stack drops
// out of it. GUI thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class WindowStack {
public:
    // Created on first use.
    static WindowStack* instance();
    // Deletes the stack (main, after the event loop).
    static void destroy();

    // Pushes the widget when it is hidden, then shows it.
    void showWindow(QWidget* widget);
    // Pops the widget when it is the top (resuming the new top), then hides it.
    void hideWindow(QWidget* widget);

    // Operations nothing in the program calls.
    void pushAndShow(QWidget* widget);
    void popAndHide();
    void popHideAndDelete();

    // The top widget, null when the stack is empty.
    QWidget* top() const;
    int size() const;
    // Bottom first.
    QList<QWidget*> widgets() const;

private:
    WindowStack() = default;
    void push(QWidget* widget);
    // Removes the top, resumes the widget below it; returns the removed one.
    QWidget* pop();
    void dropDeleted();

    QList<QPointer<QWidget>> stack_;
};
