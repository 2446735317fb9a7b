#include "Loading.h"

#include "BoardImage.h"
#include "CommandRunner.h"

#include <QLabel>
#include <QMovie>
#include <QPalette>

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
    }
}

void Loading::showOverlay()
{
    show();
    if (movie_->isValid()) {
        movie_->stop();
        movie_->start();
    }
}
