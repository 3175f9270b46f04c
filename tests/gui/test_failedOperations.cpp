// An operation that fails part way through (here: its allocation refused)
// leaves the workspace showing the data it held before, records no macro
// step and reports the refusal in the status bar.
#include "guiTestUtil.h"

#include "core/macro.h"
#include "core/memoryLimit.h"
#include "gui/processingWindows.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

std::vector<double> shownLine(const Current1D& v) { return *v.lineYData().back(); }

struct LimitGuard {
    explicit LimitGuard(std::size_t bytes) { setMemoryLimit(bytes); }
    ~LimitGuard() { setMemoryLimit(0); }
};

}  // namespace

TEST(FailedOperation, RefusedResizeOfASpectrumKeepsTheSpectrumShown) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({1000}), "a");
    Main1DWindow* m = w.currentWorkspace();
    m->current->complexFourier();
    const Spectrum before = *m->masterData;
    const std::vector<double> shown = shownLine(*m->current);
    ASSERT_EQ(before.spec, std::vector<int>{1});

    w.trigger("sizingAct");
    SizeWindow* win = nullptr;
    for (QWidget* c : m->findChildren<QWidget*>())
        if (auto* sw = dynamic_cast<SizeWindow*>(c); sw && sw->isVisible()) win = sw;
    ASSERT_NE(win, nullptr);
    {
        // the spectrum goes to the time domain (fits), then the grown
        // array is refused
        LimitGuard limit(1000 * sizeof(cplx) * 4);
        win->sizeEntry->setText("1048576");
        win->posEntry->setText("500");
        win->okButton()->click();
        QApplication::processEvents();
    }
    EXPECT_EQ(w.shown().left(22), "Not enough memory for ");
    const Spectrum& after = *m->masterData;
    EXPECT_TRUE(sameData(after.data, before.data));
    EXPECT_EQ(after.spec, before.spec);
    EXPECT_EQ(after.xaxArray, before.xaxArray);
    EXPECT_EQ(after.history, before.history);
    EXPECT_EQ(after.undoList.size(), before.undoList.size());
    EXPECT_EQ(after.redoList.size(), before.redoList.size());
    QPointer<SizeWindow> guard(win);
    if (guard) guard->close();
    QApplication::processEvents();
    EXPECT_EQ(shownLine(*m->current), shown);
}
