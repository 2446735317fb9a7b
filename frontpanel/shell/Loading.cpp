#include "Loading.h"

#include "BoardImage.h"
#include "CommandRunner.h"

#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPalette>
#include <QTimer>

Loading::Loading(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("Loading"));
    setFixedSize(800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    const QPixmap background = boardPixmap(QStringLiteral("/root/image/trans.png"));
    if (!background.isNull()) {
        QPalette palette = this->palette();
        palette.setBrush(QPalette::Window, QBrush(background));
        setPalette(palette);
        setAutoFillBackground(true);
    } else {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    animation_ = new QLabel(this);
    animation_->setGeometry(368, 168, 64, 64);
    movie_ = new QMovie(boardPath(QStringLiteral("/root/image/20.gif")), QByteArray(), this);
    if (movie_->isValid()) {
        animation_->setMovie(movie_);
        movie_->start();
    } else {
        // Without the board's animation a plain turning arc shows the wait.
        spin_ = new QTimer(this);
        spin_->setInterval(100);
        connect(spin_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update(animation_->geometry());
        });
    }
}

void Loading::paintEvent(QPaintEvent* event)
{
    BasicWidget::paintEvent(event);
    if (movie_->isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(220, 220, 220), 8, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(animation_->geometry().adjusted(6, 6, -6, -6), -angle_ * 16, 270 * 16);
}

void Loading::showOverlay()
{
    show();
    raise();
    if (spin_ != nullptr)
        spin_->start();
    if (movie_->isValid()) {
        movie_->stop();
        movie_->start();
    }
}
