// Yes/no questions (disk format, factory reset, database reset, new disk)
// and the CD-busy notice. Left and Right flip a question's choice, OK acts
// on okChosen (the key dispatcher does both). The choice is kept from one
// showing to the next. GUI thread only.
#pragma once

#include "BasicWidget.h"

#include <QString>

class QLabel;
class QTimer;

// A question over a background that marks the choice ("updateok.png" for
// OK, "updatecancle.png" for cancel): 800x480, frameless, OK chosen when
// first shown.
class QuestionForm : public BasicWidget {
    Q_OBJECT
public:
    // texts: the question in Chinese, English, Japanese and Korean (static
    // storage), set on every show; null for a subclass that sets its own.
    QuestionForm(const char* name, const char* const* texts, QWidget* parent);
    // Flips the choice and its background. The dispatcher calls it for Left
    // and Right.
    void toggleConfirm();
    // The board picture behind the question now.
    QString picturePath() const { return picture_; }

    bool okChosen = true;     // 1 while OK is chosen
    QLabel* label = nullptr;  // the question

protected:
    void showEvent(QShowEvent* event) override;
    // Sets the question for settingLanguage from four texts; another
    // language keeps the text.
    void setQuestionTexts(const char* const texts[4]);

private:
    const char* const* texts_;
    QString picture_;
};

// The disk format question, and the base of the network restart and
// service restart questions, which supply their own setPromptText.
class confirmForm : public QuestionForm {
    Q_OBJECT
public:
    explicit confirmForm(QWidget* parent = nullptr);
    // Sets the question for the current language; called on every show.
    virtual void setPromptText();
    // Flips the choice.
    virtual void toggleConfirm();

protected:
    void showEvent(QShowEvent* event) override;
};

// "Device busy", hiding itself 3 seconds after each showing.
class BusyForm : public BasicWidget {
    Q_OBJECT
public:
    explicit BusyForm(QWidget* parent = nullptr);
    QTimer* hideTimer = nullptr;
    QLabel* label = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

// The factory reset question.
class FancySettingForm : public QuestionForm {
    Q_OBJECT
public:
    explicit FancySettingForm(QWidget* parent = nullptr);
};

// The media database reset question.
class ClDbForm : public QuestionForm {
    Q_OBJECT
public:
    explicit ClDbForm(QWidget* parent = nullptr);
};

// The rescan question after a new disk.
class DiskUpdateForm : public QuestionForm {
    Q_OBJECT
public:
    explicit DiskUpdateForm(QWidget* parent = nullptr);
};
