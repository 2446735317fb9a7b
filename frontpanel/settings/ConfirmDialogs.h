// Yes/no dialogs (disk format, factory reset, database reset, disk update)
// and the CD-busy notice.
#pragma once

#include "BasicWidget.h"

class confirmForm : public BasicWidget {
    Q_OBJECT
public:
    explicit confirmForm(QWidget* parent = nullptr);
    // Sets the question for the current language; called on every show.
    virtual void setPromptText();
    // Flips the choice.
    virtual void toggleConfirm();
    bool okChosen = false;
};

class BusyForm : public BasicWidget {
    Q_OBJECT
public:
    explicit BusyForm(QWidget* parent = nullptr);
};

class FancySettingForm : public BasicWidget {
    Q_OBJECT
public:
    explicit FancySettingForm(QWidget* parent = nullptr);
    void toggleConfirm();
    bool okChosen = false;
};

class ClDbForm : public BasicWidget {
    Q_OBJECT
public:
    explicit ClDbForm(QWidget* parent = nullptr);
    void toggleConfirm();
    bool okChosen = false;
};

class DiskUpdateForm : public BasicWidget {
    Q_OBJECT
public:
    explicit DiskUpdateForm(QWidget* parent = nullptr);
    void toggleConfirm();
    bool okChosen = false;
};
