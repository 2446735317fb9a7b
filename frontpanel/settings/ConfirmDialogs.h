// Yes/no questions (disk format, factory reset, database reset, new disk)
// and the CD-busy notice. Left and Right flip a question's choice, OK acts
// on okChosen (the key dispatcher does both). The choice is kept from one
// showing to the next. GUI thread only.
#pragma once

#include "BasicWidget.h"

#include <QString>

class QLabel;
class QTimer;

// The parts every question has: the question label over a background that
// marks the choice ("updateok.png" for OK, "updatecancle.png" for cancel).
struct QuestionParts {
    // Builds the 800x480 frameless question with OK chosen.
    void build(BasicWidget* dialog, const char* name);
    // Flips *okChosen and the background with it.
    void toggle(bool* okChosen);
    // Sets the question for settingLanguage from the four texts (Chinese,
    // English, Japanese, Korean); another language keeps the text.
    void setQuestion(const char* const texts[4]);

    BasicWidget* dialog = nullptr;
    QLabel* label = nullptr;
    QString picture;
};

// The disk format question, and the base of the network restart and
// service restart questions, which supply their own setPromptText.
class confirmForm : public BasicWidget {
    Q_OBJECT
public:
    explicit confirmForm(QWidget* parent = nullptr);
    // Sets the question for the current language; called on every show.
    virtual void setPromptText();
    // Flips the choice.
    virtual void toggleConfirm();
    // The board picture behind the question now.
    QString picturePath() const { return parts_.picture; }

    bool okChosen = true;  // 1 while OK is chosen; OK when first shown
    QLabel* label = nullptr; // the question

protected:
    void showEvent(QShowEvent* event) override;
    // For subclasses: sets the question from four texts by language.
    void setQuestionTexts(const char* const texts[4]) { parts_.setQuestion(texts); }

private:
    QuestionParts parts_;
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

// The three questions below share confirmForm's look but not its type: the
// dispatcher names each one.
class FancySettingForm : public BasicWidget {
    Q_OBJECT
public:
    explicit FancySettingForm(QWidget* parent = nullptr);
    void toggleConfirm();
    QString picturePath() const { return parts_.picture; }
    bool okChosen = true;
    QLabel* label = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QuestionParts parts_;
};

class ClDbForm : public BasicWidget {
    Q_OBJECT
public:
    explicit ClDbForm(QWidget* parent = nullptr);
    void toggleConfirm();
    QString picturePath() const { return parts_.picture; }
    bool okChosen = true;
    QLabel* label = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QuestionParts parts_;
};

class DiskUpdateForm : public BasicWidget {
    Q_OBJECT
public:
    explicit DiskUpdateForm(QWidget* parent = nullptr);
    void toggleConfirm();
    QString picturePath() const { return parts_.picture; }
    bool okChosen = true;
    QLabel* label = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QuestionParts parts_;
};
