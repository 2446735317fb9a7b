// The outside stream player's screen; present, never created.
#pragma once

#include "BasicWidget.h"

class MplayerForm : public BasicWidget {
    Q_OBJECT
public:
    explicit MplayerForm(QWidget* parent = nullptr);

public slots:
    void loading();
    void back_message_slots();
    void calconnect();
};
