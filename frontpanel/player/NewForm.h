// The internet-radio list screen: the entries of the radio folder that the
// board's scripts fill ("/media/ram/list/Internet Radio/"), five rows at a
// time in the shared list layout. GUI thread.
#pragma once

#include "BasicWidget.h"
#include "Form.h"

#include <QStack>
#include <QStringList>

class BatteryIcon;

class NewForm : public BasicWidget {
    Q_OBJECT
public:
    explicit NewForm(QWidget* parent = nullptr);

    // Moves the selection: one step wraps from the last entry to the first
    // and back, longer jumps stop at the ends; lists of five or fewer
    // entries never scroll.
    void moveCursor(int step);
    // Reads the folder again and redraws the rows.
    void refreshList();
    // Enters the selected entry when it is a folder (its row is remembered).
    void pushFolder();
    // Back to the folder entered last, at the row it was left from; nothing
    // at the top folder.
    void popFolder();
    int selectedIndex() const { return selected_; }
    int topIndex() const { return top_; }
    // The text of row 0..4.
    QString rowText(int row) const;

    static QString rootPath() { return QStringLiteral("/media/ram/list/Internet Radio/"); }

    QString currentPath = QStringLiteral("/media/ram/list/Internet Radio/");
    QStringList entryNames;
    QStack<int> rowStack;
    QStack<QString> pathStack;
    BatteryIcon* batteryIcon = nullptr;
    Form ui;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void drawRows();
    QList<QLabel*> rowLabels() const;
    QList<QLabel*> rowIcons() const;
    bool isFolder(int index) const;

    int selected_ = 0;
    int top_ = 0;
};
