#include "BasicWidget.h"

#include <QDebug>
#include <QKeyEvent>
#include <QPointer>

namespace {
QPointer<BasicWidget>& receiverSlot()
{
    static QPointer<BasicWidget> receiver;
    return receiver;
}
} // namespace

BasicWidget::BasicWidget(QWidget* parent) : QWidget(parent)
{
    qDebug("BasicWidget::BasicWidget()");
}

void BasicWidget::reservedHook(int) {}
void BasicWidget::onResume() {}
void BasicWidget::createControls() {}
void BasicWidget::keyToCommand(int) {}

void BasicWidget::setKeyReceiver(BasicWidget* receiver)
{
    receiverSlot() = receiver;
}

BasicWidget* BasicWidget::keyReceiver()
{
    return receiverSlot().data();
}

void BasicWidget::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}

void BasicWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (BasicWidget* receiver = keyReceiver())
        receiver->keyToCommand(event->key());
    QWidget::keyReleaseEvent(event);
}

void BasicWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}
