// Pictures of the board ("/root/image/..."), read under BOARD_ROOT. A
// missing or unreadable picture is a null pixmap: it shows nothing.
#pragma once

#include <QPixmap>
#include <QString>

QPixmap boardPixmap(const QString& absolutePath);
