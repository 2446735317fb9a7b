/*
 * Places small picture labels and keeps the path each was last given. A role is the index into
 * kIconX, labels_ and paths_ alike, so a new role needs its x at the same place in the table. The
 * labels are children of the parent widget, which deletes them.
 */
#include "StatusIcons.h"

#include "BoardImage.h"

namespace {
// x of each role's label, in the order of StatusIconRow::Role.
const int kIconX[StatusIconRow::RoleCount] = {571, 606, 641, 676, 711, 746, 22, 57};
} // namespace

StatusIconRow::StatusIconRow(QWidget* parent)
{
    for (int role = 0; role < RoleCount; ++role) {
        auto* icon = new QLabel(parent);
        icon->setGeometry(kIconX[role], 34, 32, 32);
        icon->setScaledContents(true);
        labels_.append(icon);
        paths_.append(QString());
    }
}

void StatusIconRow::setIcon(Role role, const QString& path)
{
    if (role < 0 || role >= RoleCount)
        return;
    // Stored before the picture is loaded, so iconPath returns what was asked for, whatever the
    // load gives.
    paths_[role] = path;
    if (path.isEmpty())
        labels_[role]->clear();
    else
        labels_[role]->setPixmap(boardPixmap(path));
}

QString StatusIconRow::iconPath(Role role) const
{
    return role >= 0 && role < RoleCount ? paths_[role] : QString();
}

QLabel* StatusIconRow::label(Role role) const
{
    return role >= 0 && role < RoleCount ? labels_[role] : nullptr;
}

BatteryIcon::BatteryIcon(QWidget* parent) : QLabel(parent)
{
    setGeometry(0, 215, 46, 25);
    setScaledContents(true);
}

void BatteryIcon::setPicture(const QString& path)
{
    path_ = path;
    setPixmap(boardPixmap(path));
}
