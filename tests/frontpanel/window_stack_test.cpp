// The window stack over real (offscreen) widgets: which screens it holds and
// which get onResume after each sequence of shows and hides; key releases of
// any screen reach the key receiver.
#include "BasicWidget.h"
#include "WindowStack.h"

#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

class CountingScreen : public BasicWidget {
public:
    explicit CountingScreen(const QString& name)
    {
        setObjectName(name);
        resize(100, 100);
    }
    void onResume() override { ++resumes; }
    void keyToCommand(int key) override { keys.push_back(key); }
    int resumes = 0;
    std::vector<int> keys;
};

// One step: 'S' showWindow, 'H' hideWindow, 's' plain show(), 'h' plain hide(),
// on the screen with the given letter ('P' is a plain QWidget).
struct Step {
    char op;
    char screen;
};

struct StackCase {
    const char* name;
    std::vector<Step> steps;
    std::string stack;                 // bottom first
    std::map<char, int> resumes;       // onResume calls per screen
    std::string visible;               // screens visible at the end
};

void PrintTo(const StackCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowStackTest : public ::testing::TestWithParam<StackCase> {
protected:
    void TearDown() override { WindowStack::destroy(); }
};

TEST_P(WindowStackTest, Sequence)
{
    const StackCase& c = GetParam();
    std::map<char, std::unique_ptr<QWidget>> widgets;
    std::map<char, CountingScreen*> screens;
    for (char id : std::string("ABC")) {
        auto* s = new CountingScreen(QString(QLatin1Char(id)));
        screens[id] = s;
        widgets[id].reset(s);
    }
    widgets['P'].reset(new QWidget);
    widgets['P']->setObjectName(QStringLiteral("P"));

    WindowStack* stack = WindowStack::instance();
    for (const Step& step : c.steps) {
        QWidget* w = widgets.at(step.screen).get();
        switch (step.op) {
        case 'S': stack->showWindow(w); break;
        case 'H': stack->hideWindow(w); break;
        case 's': w->show(); break;
        case 'h': w->hide(); break;
        default: FAIL() << "bad step";
        }
    }
    std::string held;
    for (QWidget* w : stack->widgets())
        held += w->objectName().toStdString();
    EXPECT_EQ(held, c.stack);
    for (auto& entry : screens) {
        const auto it = c.resumes.find(entry.first);
        EXPECT_EQ(entry.second->resumes, it == c.resumes.end() ? 0 : it->second)
            << "screen " << entry.first;
    }
    std::string visible;
    for (auto& entry : widgets) {
        if (entry.second->isVisible())
            visible += entry.first;
    }
    EXPECT_EQ(visible, c.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStackTest,
    ::testing::Values(
        StackCase{"ShowPushes", {{'S', 'A'}, {'S', 'B'}}, "AB", {}, "AB"},
        StackCase{"HideTopResumesBelowOnce", {{'S', 'A'}, {'S', 'B'}, {'H', 'B'}}, "A", {{'A', 1}},
                  "A"},
        StackCase{"HideNotTopLeavesStack", {{'S', 'A'}, {'S', 'B'}, {'H', 'A'}}, "AB", {}, "B"},
        StackCase{"ShowVisibleDoesNotPush", {{'s', 'A'}, {'S', 'A'}, {'S', 'A'}}, "", {}, "A"},
        StackCase{"HiddenDirectlyOnTopPushesAgain",
                  {{'S', 'A'}, {'S', 'B'}, {'h', 'B'}, {'S', 'B'}}, "ABB", {}, "AB"},
        StackCase{"DoubleEntryPopsOneAtATime",
                  {{'S', 'A'}, {'S', 'B'}, {'h', 'B'}, {'S', 'B'}, {'H', 'B'}, {'S', 'B'},
                   {'H', 'B'}},
                  "AB", {{'B', 2}}, "A"},
        StackCase{"HideHiddenScreens", {{'H', 'A'}, {'H', 'B'}}, "", {}, ""},
        StackCase{"PopToEmptyResumesNobody", {{'S', 'A'}, {'H', 'A'}}, "", {}, ""},
        StackCase{"ThreeDeepUnwinds",
                  {{'S', 'A'}, {'S', 'B'}, {'S', 'C'}, {'H', 'C'}, {'H', 'B'}, {'S', 'C'}},
                  "AC", {{'A', 1}, {'B', 1}}, "AC"},
        StackCase{"PlainWidgetBelowGetsNoResume",
                  {{'S', 'P'}, {'S', 'A'}, {'H', 'A'}, {'S', 'B'}, {'H', 'B'}}, "P", {}, "P"},
        StackCase{"ScreenAbovePlainWidget", {{'S', 'A'}, {'S', 'P'}, {'H', 'P'}}, "A",
                  {{'A', 1}}, "A"}),
    [](const ::testing::TestParamInfo<StackCase>& p) { return std::string(p.param.name); });

TEST(WindowStack, DeletedScreenDropsOut)
{
    CountingScreen a(QStringLiteral("A"));
    WindowStack* stack = WindowStack::instance();
    stack->showWindow(&a);
    {
        CountingScreen b(QStringLiteral("B"));
        stack->showWindow(&b);
        EXPECT_EQ(stack->top(), &b);
    }
    EXPECT_EQ(stack->top(), &a);
    EXPECT_EQ(stack->size(), 1);
    stack->hideWindow(&a);
    EXPECT_EQ(stack->top(), nullptr);
    stack->hideWindow(nullptr);
    stack->showWindow(nullptr);
    EXPECT_EQ(stack->size(), 0);
    WindowStack::destroy();
}

TEST(WindowStack, UncalledOperationsResumeTheNewTop)
{
    CountingScreen a(QStringLiteral("A"));
    CountingScreen* b = new CountingScreen(QStringLiteral("B"));
    WindowStack* stack = WindowStack::instance();
    stack->pushAndShow(&a);
    stack->pushAndShow(b);
    stack->popHideAndDelete();
    EXPECT_EQ(a.resumes, 1);
    QPointer<CountingScreen> watch(b);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    stack->popAndHide();
    EXPECT_FALSE(a.isVisible());
    EXPECT_EQ(stack->size(), 0);
    WindowStack::destroy();
}

TEST(BasicWidget, KeyReleasesReachTheReceiver)
{
    CountingScreen receiver(QStringLiteral("main"));
    CountingScreen screen(QStringLiteral("screen"));
    BasicWidget::setKeyReceiver(&receiver);
    QTest::keyPress(&screen, Qt::Key_Up);
    QTest::keyRelease(&screen, Qt::Key_Up);
    QTest::keyRelease(&receiver, Qt::Key_Return);
    EXPECT_EQ(receiver.keys, (std::vector<int>{Qt::Key_Up, Qt::Key_Return}));
    EXPECT_TRUE(screen.keys.empty());
    BasicWidget::setKeyReceiver(nullptr);
    QTest::keyRelease(&screen, Qt::Key_Down);
    EXPECT_EQ(receiver.keys.size(), 2u);
}

TEST(BasicWidget, ReceiverDeletedIsForgotten)
{
    CountingScreen screen(QStringLiteral("screen"));
    {
        CountingScreen receiver(QStringLiteral("main"));
        BasicWidget::setKeyReceiver(&receiver);
    }
    EXPECT_EQ(BasicWidget::keyReceiver(), nullptr);
    QTest::keyRelease(&screen, Qt::Key_Down); // must not touch the dead receiver
}

} // namespace
