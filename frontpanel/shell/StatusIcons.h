// The row of eight status icons of the home and now-playing screens and the
// battery label of the pop-ups. The main window sets them; each remembers
// the picture path it was given (empty when cleared). GUI thread only.
#pragma once

#include <QLabel>
#include <QList>
#include <QString>

class StatusIconRow {
public:
    enum Role { Clock, Share, Link, Storage, Busy, Sd, Mute, CdBusy, RoleCount };

    // Creates the eight 32 by 32 labels on the parent at y 34.
    explicit StatusIconRow(QWidget* parent);

    // Shows the picture (empty path: clears the icon).
    void setIcon(Role role, const QString& path);
    QString iconPath(Role role) const;
    QLabel* label(Role role) const;

private:
    QList<QLabel*> labels_;
    QStringList paths_;
};

// The 46 by 25 battery label at (0, 215) of the pop-ups.
class BatteryIcon : public QLabel {
public:
    explicit BatteryIcon(QWidget* parent);
    void setPicture(const QString& path);
    QString picturePath() const { return path_; }

private:
    QString path_;
};
