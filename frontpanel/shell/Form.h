// The list layout shared by the storage browser, the favourites and
// most-played screens and the internet-radio list: five rows of icon and
// text, a page counter, a header icon and title.
#pragma once

#include <QLabel>

class Form {
public:
    QLabel* pixlabel = nullptr;
    QLabel* pixlabel_2 = nullptr;
    QLabel* pixlabel_3 = nullptr;
    QLabel* pixlabel_4 = nullptr;
    QLabel* pixlabel_5 = nullptr;
    QLabel* pixlabel_6 = nullptr;
    QLabel* label2 = nullptr;
    QLabel* label3 = nullptr;
    QLabel* label4 = nullptr;
    QLabel* label5 = nullptr;
    QLabel* label6 = nullptr;
    QLabel* label = nullptr;
    QLabel* label_41 = nullptr;
    QLabel* label_42 = nullptr;
    QLabel* label_7 = nullptr;

    // Creates the labels on the widget (800 by 480).
    void setupUi(QWidget* widget);
};
