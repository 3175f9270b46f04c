// The reconstruction windows (FFM, CLEAN, IST): what they read and in which
// order, the run off the UI thread with its Stop, and a real non-uniformly
// sampled HSQC reconstructed through the windows.
#include "guiTestUtil.h"

#include "core/macro.h"
#include "core/macroSteps.h"
#include "gui/matrixWindows.h"
#include "gui/nusWindows.h"
#include "view/entryRules.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>

using namespace tarvik;
using namespace tarvik::test;

namespace {

using Program = RecordingProgram;

// Flushes pending deferred deletions, so a window closed through deleteLater is really destroyed
// and any QPointer to it reads null afterwards.
void settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A complex time signal of two decaying lines, `rows` traces of n points.
Spectrum signal(std::size_t rows, std::size_t n) {
    // One row gives the 1-D shape {n} and more rows the 2-D shape {rows, n}; the loop writes the
    // flat index r * n + k either way.
    NDArray a(rows == 1 ? Shape{n} : Shape{rows, n});
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < n; ++k) {
            // t runs from 0 up to (n - 1) / n, so each trace spans just under one time unit; for n
            // = 8, t takes the values 0, 0.125, …, 0.875.
            const double t = static_cast<double>(k) / static_cast<double>(n);
            // Two decaying complex exponentials (decay 3 and 2, frequencies +40 and −90 per unit
            // t), plus a real offset of 0.01 per row so the rows differ; row 0 has no offset.
            a.mutableData()[r * n + k] = std::exp(cplx(-3.0 * t, 40.0 * t)) + 0.5 * std::exp(cplx(-2.0 * t, -90.0 * t)) +
                                         0.01 * static_cast<double>(r);
        }
    // nd matches the number of dimensions of the shape, and each dimension gets 100e6 as frequency
    // and 1000.0 as sweep width.
    const std::size_t nd = rows == 1 ? 1 : 2;
    Spectrum s(a, std::vector<double>(nd, 100e6), std::vector<double>(nd, 1000.0));
    s.name = "nus";
    return s;
}

// Ok, then waits until the run ended; true when the window closed (applied).
template <class W> bool runToEnd(W* win) {
    // The QPointer turns null when an applied run closes and deletes the window, so the wait
    // condition can test it without touching a destroyed object.
    QPointer<W> guard(win);
    win->okButton()->click();
    // The wait ends when the window is gone (applied) or still open but no longer running
    // (refused, failed or stopped), with a limit of 120 s.
    const bool ended = QTest::qWaitFor([&] { return guard.isNull() || !guard->running(); }, 120000);
    EXPECT_TRUE(ended);
    settle();
    // A null guard means the window closed; the tests read that as an applied run and an open
    // window as a refusal or a failure.
    return guard.isNull();
}

} // namespace

// The four texts are a bare number, an empty field, a list holding a string and a list holding
// nan; each must be refused with the same message, and no run may start.
TEST(NusWindows, PositionsAreAListOfIntegersReadBeforeTheOtherFields) {
    Program p(signal(1, 8));
    auto* ffm = p.open<FFMWindow>("ffmAct");
    ASSERT_NE(ffm, nullptr);
    EXPECT_EQ(ffm->typeDrop->count(), 3);
    // Unchanged takes a snapshot of the program's state; the check after the loop shows that none
    // of the refusals touched it.
    const Unchanged before(p);
    for (const char* text : {"6", "", "[0, 1, 'a']", "[0, nan]"}) {
        SCOPED_TRACE(text);
        ffm->posEntry->setText(text);
        ffm->okButton()->click();
        EXPECT_FALSE(ffm->running());
        EXPECT_EQ(p.w.shown(), "FFM: 'Positions' is not a list or array");
    }
    before.check(p);
    ffm->posEntry->setText("[0, 1, 3, 6]");
    ASSERT_TRUE(runToEnd(ffm));
    ASSERT_EQ(p.recorded().size(), 1u);
    // The recorded step carries the positions as an integer array, then 0, the unchanged type
    // index (the CLEAN case below records 2 after choosing index 2), then −1.
    EXPECT_EQ(p.recorded().back(), steps::ffm(Value(Value::intArray({0, 1, 3, 6})), 0, -1));
    EXPECT_EQ(p.record().undoList.size(), 1u);
    EXPECT_NE(p.record().history.back().find("Fast Forward Maximum Entropy"), std::string::npos);

    // each window names its own fields, in its reading order
    struct Refusal {
        const char* attribute;
        std::vector<QString> fields;  // positions, then the window's fields in reading order
        const char* message;
    };
    // Each row holds valid values up to the field under test and an invalid value after it. Row
    // two shows that IST reads its 'Residual' (tracelimitEntry, "x") before 'Threshold'
    // (thresholdEntry, "0.9"). In row three, "1e30" in max. iter. is never reached because "x" as
    // threshold is refused first.
    const Refusal refusals[] = {
        {"istAct", {"6", "x", "x", "x"}, "IST: 'Positions' input is not a list or array"},
        {"istAct", {"[0, 2]", "0.9", "100", "x"}, "IST: 'Residual' input is not valid"},
        {"istAct", {"[0, 2]", "x", "1e30", "2"}, "IST: 'Threshold' input is not valid"},
        {"istAct", {"[0, 2]", "0.9", "inf", "2"}, "IST: 'Max. iter.' input is not valid"},
        {"cleanAct", {"6", "x", "x", "x"}, "CLEAN: 'Positions' is not a list or array"},
        {"cleanAct", {"[0, 2]", "x", "x", "x"}, "CLEAN: 'Gamma' input is not valid"},
        {"cleanAct", {"[0, 2]", "0.2", "x", "x"}, "CLEAN: 'Threshold' input is not valid"},
        {"cleanAct", {"[0, 2]", "0.2", "2.0", "x"}, "CLEAN: 'Max. iter.' is not valid"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.message);
        Program q(signal(1, 8));
        const Unchanged nothing(q);
        // The fields are filled in widget order (threshold, max. iter., residual), but the
        // messages above follow the window's reading order, not this order.
        if (std::string(r.attribute) == "istAct") {
            auto* win = q.open<ISTWindow>(r.attribute);
            win->posEntry->setText(r.fields[0]);
            win->thresholdEntry->setText(r.fields[1]);
            win->maxIterEntry->setText(r.fields[2]);
            win->tracelimitEntry->setText(r.fields[3]);
            win->okButton()->click();
            EXPECT_FALSE(win->running());
        } else {
            // CLEAN reads its fields in the order they are filled here: positions, gamma,
            // threshold, max. iter.
            auto* win = q.open<CLEANWindow>(r.attribute);
            win->posEntry->setText(r.fields[0]);
            win->gammaEntry->setText(r.fields[1]);
            win->thresholdEntry->setText(r.fields[2]);
            win->maxIterEntry->setText(r.fields[3]);
            win->okButton()->click();
            EXPECT_FALSE(win->running());
        }
        EXPECT_EQ(q.w.shown(), r.message);
        // Neither window may record a step or change the data when it refuses its input.
        nothing.check(q);
    }
}

TEST(NusWindows, IstPassesTheResidualAsAFractionAndCleanTruncatesIterations) {
    {
        Program p(signal(1, 16));
        auto* win = p.open<ISTWindow>("istAct");
        EXPECT_EQ(win->thresholdEntry->text(), "0.9");
        EXPECT_EQ(win->maxIterEntry->text(), "100");
        // The residual field shows 2.0, while the recorded step below carries 0.02: the window
        // passes the percentage as a fraction.
        EXPECT_EQ(win->tracelimitEntry->text(), "2.0");
        win->posEntry->setText("[0, 1, 2, 5, 9, 12]");
        // "50.9" is recorded as 50, so the iteration count is truncated, not rounded.
        win->maxIterEntry->setText("50.9");
        ASSERT_TRUE(runToEnd(win));
        // The arguments in order are positions, type index 0, −1, threshold 0.9, 50 iterations and
        // residual 0.02.
        EXPECT_EQ(p.recorded().back(), steps::ist(Value(Value::intArray({0, 1, 2, 5, 9, 12})), 0, -1, 0.9, 50, 0.02));
    }
    {
        Program p(signal(1, 16));
        auto* win = p.open<CLEANWindow>("cleanAct");
        EXPECT_EQ(win->gammaEntry->text(), "0.2");
        EXPECT_EQ(win->thresholdEntry->text(), "2.0");
        EXPECT_EQ(win->maxIterEntry->text(), "2000");
        // Positions may be an expression; arange(0, 16, 2) gives the eight even indices 0 through
        // 14.
        win->posEntry->setText("arange(0, 16, 2)");
        win->typeDrop->setCurrentIndex(2);
        win->maxIterEntry->setText("-0.5");  // truncated to 0
        ASSERT_TRUE(runToEnd(win));
        // −0.5 is accepted and truncated toward zero, so 0 iterations are recorded rather than −1.
        EXPECT_EQ(p.recorded().back(),
                  steps::clean(Value(Value::intArray({0, 2, 4, 6, 8, 10, 12, 14})), 2, -1, 0.2, 2.0, 0));
    }
}

TEST(NusWindows, AFailedRunSaysSoAndChangesNothing) {
    Program p(signal(1, 8));
    auto* win = p.open<ISTWindow>("istAct");
    const Unchanged before(p);
    win->posEntry->setText("[20, 30]");  // none within the data
    // Both positions pass the entry check because they form a valid list. The run itself fails, so
    // the window stays open and runToEnd returns false.
    EXPECT_FALSE(runToEnd(win));
    EXPECT_EQ(p.w.shown(), "IST: error");
    before.check(p);
}

TEST(NusWindows, StopEndsARunAtOnceAndNothingChanges) {
    // 64 traces of 1024 points make a run that lasts long enough to be caught while it is still
    // running.
    Program p(signal(64, 1024));
    auto* win = p.open<ISTWindow>("istAct");
    std::string positions = "[";
    // Every third index from 0 to 1020, followed by 1023 after the loop: 342 positions.
    for (int k = 0; k < 1024; k += 3)
        positions += std::to_string(k) + ",";
    win->posEntry->setText(QString::fromStdString(positions + "1023]"));
    // a run that would take hours: no residual limit, endless iterations
    win->maxIterEntry->setText("100000000");
    win->tracelimitEntry->setText("0");
    const Unchanged before(p);
    QPointer<ISTWindow> guard(win);
    win->okButton()->click();
    // running() is already true when click() returns, so the reconstruction goes on off the UI
    // thread instead of blocking the click.
    ASSERT_TRUE(win->running());
    QProgressDialog* dialog = win->progressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // An application-modal dialog blocks input to the other windows for as long as the run lasts.
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    // Gives the worker 150 ms to get under way, so Stop interrupts a run that is really in
    // progress.
    QTest::qWait(150);
    ASSERT_TRUE(win->running());
    // The first push button found in the progress dialog is expected to be its Stop button, as the
    // text check confirms.
    auto* stopButton = dialog->findChild<QPushButton*>();
    ASSERT_NE(stopButton, nullptr);
    EXPECT_EQ(stopButton->text(), "&Stop");
    QElapsedTimer clock;
    clock.start();
    stopButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win->running(); }, 60000));
    // The time is printed for information only; the sole bound asserted is the 60 s wait above.
    std::cout << "IST stopped " << clock.elapsed() << " ms after Stop\n";
    settle();
    ASSERT_FALSE(guard.isNull());  // the window stays for another try
    // The progress dialog is gone once the run has ended.
    EXPECT_EQ(win->progressDialog(), nullptr);
    EXPECT_EQ(p.w.shown(), "IST: reconstruction stopped");
    before.check(p);
}

TEST(NusWindows, DeletingTheWorkspaceOrTheProgramStopsAndJoinsTheRun) {
    auto p = std::make_unique<Program>(signal(64, 1024));
    auto* win = p->open<CLEANWindow>("cleanAct");
    win->posEntry->setText("arange(0, 1024, 3)");
    win->maxIterEntry->setText("100000000");
    win->thresholdEntry->setText("0");
    win->okButton()->click();
    ASSERT_TRUE(win->running());
    QTest::qWait(50);
    // the program goes with its workspaces and their windows; the worker
    // (which holds the window) must end first
    p.reset();
    settle();
    // Reaching this line is the check itself; SUCCEED only records it.
    SUCCEED();
}

namespace {

struct Peak {
    // Peaks are compared by ppm on both axes, so spectra with different point counts can be
    // matched.
    double value, ppm1, ppm2;  // ppm1 along D1 (15N), ppm2 along D2 (1H)
};

// Local maxima (above all 8 neighbours) of |component 0| of a 2-D spectrum,
// strongest first, with 1H within [h0, h1] and at least `fraction` of the largest.
std::vector<Peak> peaksOf(const Spectrum& s, double h0, double h1, double fraction) {
    // Only hypercomplex component 0 is searched, through the magnitudes of its complex values.
    const NDArray& a = s.data.getHyperData(0);
    const std::size_t rows = a.shape()[0], cols = a.shape()[1];
    std::vector<double> mag(a.size());
    double top = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        top = std::max(top, mag[i] = std::abs(a.data()[i]));
    // An axis value in Hz times 1e6, divided by refOf(axis), gives ppm; for example, 500 Hz with a
    // reference of 500e6 gives 1 ppm.
    auto ppm = [&](std::size_t axis, std::size_t k) { return s.xaxArray[axis][k] * 1e6 / s.refOf(axis); };
    std::vector<Peak> out;
    // Edge rows and columns are skipped, so every candidate has all eight neighbours inside the
    // array.
    for (std::size_t r = 1; r + 1 < rows; ++r)
        for (std::size_t c = 1; c + 1 < cols; ++c) {
            const double v = mag[r * cols + c];
            const double h = ppm(1, c);
            // The cheap height test and the 1H window come before the eight-neighbour comparison.
            if (v < fraction * top || h < h0 || h > h1)
                continue;
            bool isMax = true;
            for (int dr = -1; dr <= 1 && isMax; ++dr)
                for (int dc = -1; dc <= 1 && isMax; ++dc)
                    if ((dr || dc) && mag[(r + dr) * cols + (c + dc)] >= v)
                        isMax = false;
            if (isMax)
                out.push_back({v, ppm(0, r), h});
        }
    // Sorting strongest first lets callers keep the first N as the N strongest peaks.
    std::sort(out.begin(), out.end(), [](const Peak& x, const Peak& y) { return x.value > y.value; });
    return out;
}

// Whether a peak of `list` lies within the tolerance (ppm) of `p`.
bool near(const Peak& p, const std::vector<Peak>& list, double dN, double dH) {
    // The tolerance is inclusive on both axes, and the peak must fit both at once.
    return std::any_of(list.begin(), list.end(), [&](const Peak& q) {
        return std::abs(q.ppm1 - p.ppm1) <= dN && std::abs(q.ppm2 - p.ppm2) <= dH;
    });
}

Spectrum transformedD1(Spectrum s) {
    // Transforms along axis −2, the indirect D1 axis that the reconstruction filled in.
    runMacroStep(s, steps::complexFourier(-2));
    return s;
}

} // namespace

// Ubiquitin 15N HSQC sampled at 36 of 182 increments (echo/anti-echo, two
// rows per increment), reconstructed through the windows. Measured: the ten
// strongest amide cross-peaks of IST lie within 0.20 ppm (15N) and 0.027 ppm
// (1H) of peaks of the fully sampled HSQC; the test allows 0.3 and 0.04 ppm
// (about 1.5 points along either axis).
TEST(NusWindows, UbiquitinHsqcByIstAndCleanFindsThePeaksOfTheFullySampledOne) {
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto nus = corpus / "bruker" / "lorieau_AM20220505_av500hd_102_ubq_hsqcsi2d_nus";
    const auto full = corpus / "bruker" / "lorieau_CD20170124_av500hd_101_ubq_hsqcsi2d";
    if (!std::filesystem::exists(nus / "nuslist") || !std::filesystem::exists(full))
        GTEST_SKIP() << "no NUS HSQC in the corpus";
    SettingsHome home;
    ScriptedProgram w;
    w.loadData({QString::fromStdString(nus.string())});
    Main1DWindow* m = w.currentWorkspace();
    ASSERT_NE(m, nullptr);
    // The sampled data hold 72 rows, two per sampled increment for the 36 increments.
    ASSERT_EQ(m->masterData->shape(), (Shape{72, 399}));
    w.script.texts = {QString("rec")};
    w.trigger("macrostartAct");
    // The direct dimension is transformed before the indirect one is rebuilt.
    m->viewOp([](Current1D& v) { v.complexFourier(); });
    m->current->setSlice({0}, {0, 0});

    // the sampled increments put in place, two rows each
    std::vector<long long> increments;
    {
        std::ifstream in(nus / "nuslist");
        // The nuslist holds whitespace-separated integers, one sampled increment each.
        for (long long k; in >> k;)
            increments.push_back(k);
    }
    ASSERT_EQ(increments.size(), 36u);
    QTemporaryDir dir;
    const QString rowsFile = dir.filePath("rows.txt");
    {
        std::ofstream out(rowsFile.toStdString());
        for (long long k : increments)
            out << 2 * k << "\n" << 2 * k + 1 << "\n";
    }
    w.script.openFiles = {rowsFile};
    // The reorder window takes its row file from the scripted open-file answer when browse() is
    // called below.
    w.trigger("reorderAct");
    auto* reorder = windowOf<ReorderWindow>(m);
    ASSERT_NE(reorder, nullptr);
    reorder->browse();
    // 364 is 2 × 182, the full count of rows for all increments.
    reorder->lengthEntry->setText("364");
    reorder->okButton()->click();
    settle();
    ASSERT_EQ(m->masterData->shape(), (Shape{364, 399})) << w.shown().toStdString();
    // Echo/anti-echo is applied after reordering, so each row pair is combined at its final place.
    m->viewOp([](Current1D& v) { v.echoAntiEcho(); });
    // Kept so the undo after IST can be compared against the data as sampled.
    const Spectrum sampled = *m->masterData;

    const QString nuslist = QString::fromStdString((nus / "nuslist").string());
    auto reconstruct = [&](auto* win) {
        w.script.openFiles = {nuslist};
        win->browse();
        // browse() reads the nuslist into the positions field; its text must begin with the file's
        // first increments.
        EXPECT_TRUE(win->posEntry->text().startsWith("array([0, 30, 104,")) << win->posEntry->text().toStdString();
        EXPECT_TRUE(runToEnd(win)) << w.shown().toStdString();
        return *m->masterData;
    };
    w.trigger("istAct");
    const Spectrum ist = reconstruct(windowOf<ISTWindow>(m));
    // rfind with position 0 can only match at the start, so this is a starts-with test.
    EXPECT_EQ(ist.history.back().rfind("IST reconstruction", 0), 0u);
    // Macro recording started under the name "rec" earlier, so the IST run must appear as its last
    // step.
    EXPECT_EQ(w.macroBook().macro("rec").back().name, "ist");
    // undo brings the sampled data back
    w.trigger("undoAction");
    EXPECT_TRUE(sameData(m->masterData->data, sampled.data));
    w.trigger("cleanAct");
    const Spectrum clean = reconstruct(windowOf<CLEANWindow>(m));
    EXPECT_EQ(clean.history.back().rfind("CLEAN reconstruction", 0), 0u);

    w.loadData({QString::fromStdString(full.string())});
    // The fully sampled reference is processed without the windows, through the same steps applied
    // directly.
    Spectrum reference = *w.currentWorkspace()->masterData;
    runMacroStep(reference, steps::complexFourier(-1));
    runMacroStep(reference, steps::echoAntiEcho(-2));

    // amide region, clear of the water line
    const std::vector<Peak> byIst = peaksOf(transformedD1(ist), 6.0, 10.5, 0.0);
    const std::vector<Peak> byClean = peaksOf(transformedD1(clean), 6.0, 10.5, 0.0);
    // Reference peaks have no 1H window but must reach 30% of the largest value; reconstructed
    // peaks may have any height within 6.0–10.5 ppm 1H.
    const std::vector<Peak> fully = peaksOf(transformedD1(reference), -100.0, 100.0, 0.3);
    ASSERT_GE(byIst.size(), 10u);
    ASSERT_GE(byClean.size(), 15u);
    // CLEAN is judged only by its 15 strongest peaks, to keep weaker ones from standing in for a
    // match.
    const std::vector<Peak> cleanTop(byClean.begin(), byClean.begin() + 15);
    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(testing::Message() << "IST peak " << i << " at " << byIst[i].ppm1 << " / " << byIst[i].ppm2);
        EXPECT_TRUE(near(byIst[i], fully, 0.3, 0.04));
        // Only IST's eight strongest peaks must also appear among CLEAN's top fifteen; all ten
        // must match the reference.
        if (i < 8) {
            EXPECT_TRUE(near(byIst[i], cleanTop, 0.3, 0.04));
        }
    }
}

// With TARVIK_SCREENSHOT_DIR set: the IST window over the contour plot of the
// reconstructed HSQC, and the reference window. Skipped otherwise.
TEST(NusScreenshots, IstWindowOverTheReconstructedHsqcAndTheReferenceWindow) {
    const QString shots = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "TARVIK_SCREENSHOT_DIR not set";
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto nus = corpus / "bruker" / "lorieau_AM20220505_av500hd_102_ubq_hsqcsi2d_nus";
    if (!std::filesystem::exists(nus / "nuslist"))
        GTEST_SKIP() << "no NUS HSQC in the corpus";
    // Processes events for about 400 ms, so the windows are laid out and painted before the grab.
    auto pause = [] {
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QTest::qWait(20);
        }
    };
    auto screen = [&](const QWidget& main, const QString& name) {
        pause();
        QScreen* s = QGuiApplication::primaryScreen();
        ASSERT_NE(s, nullptr);
        const QRect r = main.frameGeometry();
        // Grabs the screen area of the window frame, so the picture also shows any tool window
        // lying over it.
        EXPECT_TRUE(s->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(QDir(shots).filePath(name)));
    };
    SettingsHome home;
    ScriptedProgram w;
    w.resize(1280, 820);
    w.show();
    w.loadData({QString::fromStdString(nus.string())});
    Main1DWindow* m = w.currentWorkspace();
    ASSERT_NE(m, nullptr);
    std::vector<long long> rows, increments;
    {
        std::ifstream in(nus / "nuslist");
        for (long long k; in >> k;) {
            increments.push_back(k);
            // The same row mapping as in the test above: increment k goes to rows 2k and 2k + 1.
            rows.push_back(2 * k);
            rows.push_back(2 * k + 1);
        }
    }
    m->viewOp([](Current1D& v) { v.complexFourier(); });
    m->current->setSlice({0}, {0, 0});
    // The reorder runs directly on the view, without the reorder window, to the full length of 364
    // rows.
    m->viewOp([&](Current1D& v) { v.reorder(rows, 364); });
    m->viewOp([](Current1D& v) { v.echoAntiEcho(); });
    w.trigger("istAct");
    auto* ist = windowOf<ISTWindow>(m);
    ASSERT_NE(ist, nullptr);
    ist->posEntry->setText(QString::fromStdString(integerArrayText(increments)));
    ASSERT_TRUE(runToEnd(ist)) << w.shown().toStdString();
    // Transforms the reconstructed indirect axis, so the contour plot shows the spectrum.
    m->viewOp([](Current1D& v) { v.complexFourier(); });
    m->current->setSlice({1}, {0, 0});
    w.trigger("contourplotAct");
    // The workspace is looked up again after switching to the contour plot rather than reusing the
    // old pointer.
    m = w.currentWorkspace();
    // A second IST window is opened and filled only for the picture, then cancelled.
    w.trigger("istAct");
    ist = windowOf<ISTWindow>(m);
    ASSERT_NE(ist, nullptr);
    ist->posEntry->setText(QString::fromStdString(integerArrayText(increments)));
    screen(w, "ist-window.png");
    ist->cancelButton()->click();
    pause();
    w.trigger("setrefAct");
    screen(w, "reference-window.png");
}
