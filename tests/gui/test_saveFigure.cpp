// The figure editor: the tab hand-off, the fields, the legend and line
// windows, figure files, and every format read back from the written file.
#include "guiTestUtil.h"

#include "corpus.h"
#include "gui/colorChoice.h"
#include "gui/plotSurface.h"
#include "gui/saveFigure.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Unlike a bare deferred-delete flush, this also runs pending events such as the tab hand-back and
// repaints.
void settle() {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Returns the last visible child of type W, or nullptr; hidden, closed windows are ignored.
template <class W>
W* openWindow(QObject* parent) {
    W* found = nullptr;
    for (QWidget* c : parent->findChildren<QWidget*>())
        if (auto* w = dynamic_cast<W*>(c); w && w->isVisible())
            found = w;
    return found;
}

// One peak in the middle right of a spectrum of 512 points.
Spectrum peak() {
    // A Lorentzian centred on index 300 with half-width 6: x = (i−300)/6, so i = 300 gives 1 and i
    // = 306 gives 0.5.
    std::vector<cplx> v(512);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double x = (static_cast<double>(i) - 300.0) / 6.0;
        v[i] = cplx(1.0 / (1.0 + x * x), 0.0);
    }
    Spectrum::Options o;
    o.spec = std::vector<int>{1};
    Spectrum s(NDArray::vector(v), {100e6}, {10000.0}, o);
    s.name = "peak";
    return s;
}

// Shows a 1000×700 program with one workspace, optionally switches its plot type, then opens the
// figure editor; fig stays null if the current tab is not the editor.
struct Session {
    SettingsHome home;
    ScriptedProgram w;
    Main1DWindow* m = nullptr;
    SaveFigureWindow* fig = nullptr;
    explicit Session(Spectrum s, int plotType = 0) {
        w.resize(1000, 700);
        w.show();
        m = w.addWorkspace(std::move(s), "peak");
        // Lets the shown window lay out before the editor copies its plot.
        QApplication::processEvents();
        if (plotType) {
            m->current->setPlotType(plotType);
            // The view change makes the workspace redraw with the new plot type before the editor
            // is opened.
            m->changed(Change::View);
        }
        w.trigger("savefigAct");
        fig = dynamic_cast<SaveFigureWindow*>(w.tabs()->currentWidget());
    }
};

// Relative x (0..1) of the highest pixel in the blue of the default line
// (#1F77B4; JPEG's halved colour resolution pales it), absent when none is found.
std::optional<double> peakX(const QImage& image) {
    // Converting to one format makes pixelColor behave the same for PNG, JPEG and rendered images.
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    // Rows are scanned top-down and then left to right, so the first match is the highest line
    // pixel.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.blue() > c.red() + 45 && c.blue() > 120)
                return (x + 0.5) / img.width();
        }
    return std::nullopt;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(SaveFigure, TakesTheTabAndGivesItBack) {
    Session s(peak());
    ASSERT_NE(s.fig, nullptr);
    QPointer<SaveFigureWindow> fig(s.fig);
    EXPECT_EQ(s.w.tabs()->count(), 1);
    EXPECT_EQ(s.w.tabs()->tabText(0), "peak");
    // The editor holds the workspace, which stays at tab index 0 but is hidden.
    EXPECT_EQ(s.fig->heldWorkspace(), static_cast<WorkspaceHost*>(s.m));
    EXPECT_EQ(s.w.workspace(0), s.m);
    EXPECT_FALSE(s.m->isVisible());
    // the figure-export menus: no processing, no saving; workspaces usable
    EXPECT_FALSE(s.w.action("fourierAct")->isEnabled());
    EXPECT_FALSE(s.w.action("saveAct")->isEnabled());
    EXPECT_FALSE(s.w.action("savefigAct")->isEnabled());
    EXPECT_TRUE(s.w.action("renameWorkspaceAct")->isEnabled());

    const std::string title = s.m->current->scene().title;
    const QSize canvas = s.m->canvas->size();
    s.fig->titleEdit->setText("Another title");
    s.fig->widthEntry->setValue(7.5);
    // updatePlot reads the fields into the settings and redraws the shown image.
    s.fig->updatePlot();
    EXPECT_EQ(s.fig->settings().title, "Another title");
    EXPECT_EQ(s.fig->shownImage().width(), figurePixels(7.5, 100));
    // the workspace's own plot is untouched
    EXPECT_EQ(s.m->current->scene().title, title);

    // Close hands the tab back to the workspace and deletes the editor, restoring its canvas size
    // and menus.
    s.fig->closeButton->click();
    settle();
    EXPECT_TRUE(fig.isNull());
    EXPECT_EQ(s.w.tabs()->widget(0), s.m);
    EXPECT_EQ(s.w.currentWorkspace(), s.m);
    EXPECT_EQ(s.m->current->scene().title, title);
    EXPECT_EQ(s.m->canvas->size(), canvas);
    EXPECT_TRUE(s.w.action("fourierAct")->isEnabled());
    EXPECT_TRUE(s.w.action("savefigAct")->isEnabled());
}

TEST(SaveFigure, DeletingTheTabRemovesEditorAndWorkspace) {
    Session s(peak());
    QPointer<SaveFigureWindow> fig(s.fig);
    QPointer<Main1DWindow> m(s.m);
    s.w.addWorkspace(peak(), "other");
    // Selecting tab 0 makes the editor, not the workspace it holds, the main window.
    s.w.changeMainWindow(0);
    ASSERT_EQ(s.w.mainWindow, fig.data());
    // renaming goes to the workspace held
    s.w.script.texts = {QStringLiteral("renamed")};
    s.w.trigger("renameWorkspaceAct");
    EXPECT_EQ(m->masterData->name, "renamed");
    // Deleting the tab destroys both the editor and the held workspace.
    s.w.destroyWorkspace(0);
    settle();
    EXPECT_TRUE(fig.isNull());
    EXPECT_TRUE(m.isNull());
    EXPECT_EQ(s.w.workspaceNames(), QStringList{"other"});
}

TEST(SaveFigure, UnreadableLimitKeepsTheLimit) {
    Session s(peak());
    const double right = s.fig->settings().xRight;
    // The left limit is evaluated as an expression, giving 3; the unreadable right limit keeps its
    // previous value.
    s.fig->xlimLeftEdit->setText("2*1.5");
    s.fig->xlimRightEdit->setText("abc");
    s.fig->updatePlot();
    EXPECT_EQ(s.fig->settings().xLeft, 3.0);
    EXPECT_EQ(s.fig->settings().xRight, right);
}

TEST(SaveFigure, EveryFormatReadsBackFromTheWrittenFile) {
    Session s(peak());
    s.fig->titleEdit->setText("Figure title");
    s.fig->widthEntry->setValue(10);
    s.fig->heightEntry->setValue(5);
    // 10×5 at 100 dpi: the PDF page checked below is 283×142 pt, which is about 393×197 px at 100
    // dpi.
    s.fig->dpiEntry->setValue(100);
    s.fig->updatePlot();
    QTemporaryDir dir;
    const auto path = [&](const char* type) { return dir.filePath(QStringLiteral("fig.") + type); };
    for (const char* type : {"png", "jpg", "svg", "pdf", "eps"})
        ASSERT_NO_THROW(s.fig->saveFigureFile(path(type), QString::fromLatin1(type))) << type;
    // the peak lies at the same place in every picture
    const auto expected = peakX(s.fig->shownImage());
    ASSERT_TRUE(expected);

    for (const char* type : {"png", "jpg"}) {
        const QImage image(path(type));
        EXPECT_EQ(image.size(), QSize(394, 197)) << type;
        const auto x = peakX(image);
        ASSERT_TRUE(x) << type;
        EXPECT_NEAR(*x, *expected, 0.01) << type;
    }

    const QByteArray svg = readAll(path("svg"));
    EXPECT_TRUE(svg.contains("<text")) << "text stays text";
    EXPECT_TRUE(svg.contains(">Figure title</text>"));
    EXPECT_FALSE(svg.contains("stroke-miterlimit:100000;"));
    QSvgRenderer renderer(path("svg"));
    ASSERT_TRUE(renderer.isValid());
    // RGB32 starts uninitialised, so the white fill keeps stray pixels from passing the blue test
    // in peakX.
    QImage svgImage(394, 197, QImage::Format_RGB32);
    svgImage.fill(Qt::white);
    {
        QPainter p(&svgImage);
        renderer.render(&p);
    }
    const auto svgX = peakX(svgImage);
    ASSERT_TRUE(svgX);
    EXPECT_NEAR(*svgX, *expected, 0.01);

    const auto pdf = Poppler::Document::load(path("pdf"));
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 1);
    const auto page = pdf->page(0);
    EXPECT_NEAR(page->pageSizeF().width(), 283, 0.5);
    EXPECT_NEAR(page->pageSizeF().height(), 142, 0.5);
    // Renders at 100 dpi to match the raster exports.
    const auto pdfX = peakX(page->renderToImage(100, 100));
    ASSERT_TRUE(pdfX);
    EXPECT_NEAR(*pdfX, *expected, 0.01);

    const QByteArray eps = readAll(path("eps"));
    EXPECT_TRUE(eps.startsWith("%!PS-Adobe-3.0 EPSF-3.0"));
    EXPECT_TRUE(eps.contains("%%BoundingBox: 0 0 283 142")) << eps.left(400).toStdString();
    // The EPS is rasterised only when Ghostscript is found; the checks above still run without it.
    const QString gs = QStandardPaths::findExecutable("gs");
    if (gs.isEmpty())
        GTEST_SKIP() << "Ghostscript (gs) not installed";
    QProcess run;
    // -dEPSCrop crops to the BoundingBox, png16m writes 24-bit colour, and -r100 matches the other
    // raster outputs.
    run.start(gs, {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m", "-r100",
                   "-sOutputFile=" + dir.filePath("eps.png"), path("eps")});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QImage epsImage(dir.filePath("eps.png"));
    // The 283 pt width is 283/72·100 ≈ 393 px at 100 dpi.
    EXPECT_NEAR(epsImage.width(), 393, 1);
    EXPECT_NEAR(epsImage.height(), 197, 1);
    const auto epsX = peakX(epsImage);
    ASSERT_TRUE(epsX);
    EXPECT_NEAR(*epsX, *expected, 0.01);
}

TEST(SaveFigure, FailedWritesReportAndKeepTheOldFile) {
    Session s(peak());
    QTemporaryDir dir;
    // a folder where the file should go, and a folder that does not exist
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.png"));
    EXPECT_THROW(s.fig->saveFigureFile(dir.filePath("taken.png"), "png"), TarvikException);
    EXPECT_THROW(s.fig->saveFigureFile(dir.filePath("missing/fig.pdf"), "pdf"), TarvikException);
    // A failed save does not create the missing folder.
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
    // a refused size leaves the file there as it was
    const QString old = dir.filePath("old.png");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old contents");
    }
    // Both dpi 0 and 100000 are refused before writing, so the old file survives.
    s.fig->dpiEntry->setValue(0);
    s.fig->updatePlot();
    EXPECT_THROW(s.fig->saveFigureFile(old, "png"), TarvikException);
    s.fig->dpiEntry->setValue(100000);
    s.fig->updatePlot();
    EXPECT_THROW(s.fig->saveFigureFile(old, "png"), TarvikException);
    EXPECT_EQ(readAll(old), "old contents");
    // through the Save button: refused before any dialog
    s.w.script.saveFiles = {old};
    s.fig->saveButton->click();
    // The queued save path is still unused, showing that no file dialog was opened while dpi was
    // still 100000.
    EXPECT_EQ(s.w.script.saveFiles.size(), 1u);
    EXPECT_TRUE(s.w.shown().contains("too large")) << s.w.shown().toStdString();
    EXPECT_EQ(readAll(old), "old contents");
}


// Answers the colour dialogs with `answer` while alive.
struct ColorAnswer {
    // Swaps the global colour-chooser hook, logs each dialog title (with "+alpha" when alpha is
    // asked for), and restores the saved hook when it goes out of scope.
    ColorChooser saved = colorChooser();
    QStringList titles;
    explicit ColorAnswer(QColor answer) {
        colorChooser() = [this, answer](QWidget*, const QColor&, const QString& title,
                                        bool alpha) -> std::optional<QColor> {
            titles << title + (alpha ? "+alpha" : "");
            return answer;
        };
    }
    ~ColorAnswer() { colorChooser() = saved; }
};

TEST(SaveFigure, LineWindowRestylesAndRestores) {
    // real and imaginary parts: two lines, the imaginary drawn first
    Session s(peak(), 2);
    ASSERT_EQ(s.fig->lineCount(), 2u);
    const QImage shown = s.fig->shownImage();
    const auto px = peakX(shown);
    ASSERT_TRUE(px);
    // Column of the highest blue pixel, which is the peak of the real line.
    const int col = static_cast<int>(*px * shown.width());
    int row = 0;
    // Walks down that column to the first strongly blue pixel; the 70 margin is stricter than in
    // peakX.
    while (row < shown.height() && !(shown.pixelColor(col, row).blue() > shown.pixelColor(col, row).red() + 70))
        ++row;
    EXPECT_EQ(s.fig->lineAt(QPointF(col + 0.5, row + 1)), 1);
    EXPECT_FALSE(s.fig->lineAt(QPointF(2, 2)));
    // A double click on the line opens its line window, preset to that index.
    QTest::mouseDClick(s.fig->canvas, Qt::LeftButton, Qt::NoModifier, QPoint(col, row + 1));
    auto* line = openWindow<EditLineWindow>(&s.w);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->windowTitle(), "Line");
    EXPECT_EQ(line->indexSpin->value(), 1);

    auto& lines = s.fig->settings().lines;
    // Copies for comparison, since switching index reverts unapplied edits.
    const LineLook first = lines[1], imag = lines[0];
    {
        ColorAnswer red(QColor("#FF0000"));
        line->colorButton->click();
        EXPECT_EQ(red.titles, QStringList{"Color+alpha"});
    }
    EXPECT_EQ(lines[1].color, *parseColor("#FF0000"));
    line->lwSpin->setValue(3.0);
    line->lineStyle->setCurrentText("dashed");
    line->markerStyle->setCurrentText("hexagon");
    EXPECT_EQ(lines[1].style, LineStyle::Dashed);
    EXPECT_EQ(lines[1].marker, Marker::Hexagon);
    EXPECT_EQ(lines[1].width, 3.0);
    // another index first restores the line left
    line->indexSpin->setValue(0);
    EXPECT_EQ(lines[1], first);
    EXPECT_EQ(line->look, imag);
    {
        ColorAnswer green(QColor("#00FF00"));
        line->faceColorButton->click();
        EXPECT_EQ(green.titles, QStringList{"Facecolor+alpha"});
    }
    line->okButton()->click();  // Apply: kept
    {
        ColorAnswer blue(QColor("#0000FF"));
        line->edgeColorButton->click();
    }
    line->cancelButton()->click();  // Close: back to the applied look
    settle();
    // The face colour set before Apply is kept, while the edge set after it is reverted by Close.
    EXPECT_EQ(lines[0].face, *parseColor("#00FF00"));
    EXPECT_EQ(lines[0].edge, imag.edge);
    EXPECT_EQ(openWindow<EditLineWindow>(&s.w), nullptr);
}

TEST(SaveFigure, LegendWindowStoresOrRefuses) {
    Session s(peak(), 2);
    ASSERT_NE(s.fig->legendGroup, nullptr);
    // The legend is off at first; opening its window turns it on.
    EXPECT_FALSE(s.fig->legendGroup->isChecked());
    EXPECT_EQ(s.fig->legendEntryCount(), 2u);
    s.fig->legendButton->click();
    auto* lw = openWindow<LegendWindow>(&s.w);
    ASSERT_NE(lw, nullptr);
    EXPECT_EQ(lw->windowTitle(), "Legend");
    EXPECT_TRUE(s.fig->legendGroup->isChecked());
    EXPECT_EQ(lw->posEntry->text(), "best");
    EXPECT_EQ(lw->orderEntry->text(), "[0, 1]");
    EXPECT_FALSE(s.fig->legendRect().isEmpty());

    const FigureSettings before = s.fig->settings();
    // An out-of-range index, a duplicate and unparsable text are each refused, and the order stays
    // the same.
    for (const char* bad : {"[0, 2]", "[1, 1]", "x"}) {
        lw->orderEntry->setText(bad);
        lw->okButton()->click();
        EXPECT_TRUE(s.w.shown().startsWith("Legend: the order")) << bad;
        EXPECT_EQ(s.fig->settings().legendOrder, before.legendOrder);
    }
    lw->orderEntry->setText("[1, 0]");
    // A valid order with an unknown position is refused as a whole, and the window stays open.
    lw->posEntry->setText("nowhere");
    lw->okButton()->click();
    EXPECT_TRUE(s.w.shown().startsWith("Legend: unknown legend position"));
    EXPECT_EQ(s.fig->settings().legendPos, before.legendPos);
    ASSERT_EQ(openWindow<LegendWindow>(&s.w), lw);

    lw->posEntry->setText("lower left");
    // entrySpin picks which legend text field is shown for editing.
    lw->entrySpin->setValue(1);
    lw->textEntries[1]->setText("real part");
    lw->okButton()->click();
    settle();
    EXPECT_EQ(openWindow<LegendWindow>(&s.w), nullptr);
    EXPECT_EQ(s.fig->settings().legendOrder, (std::vector<int>{1, 0}));
    // "lower left" is stored as position 3.
    EXPECT_EQ(s.fig->settings().legendPos, 3);
    EXPECT_EQ(s.fig->settings().legendTexts[1], "real part");
    // lower left: the legend box sits in the left half, low
    const QRectF box = s.fig->legendRect();
    EXPECT_LT(box.center().x(), s.fig->shownImage().width() / 2.0);
    EXPECT_GT(box.center().y(), s.fig->shownImage().height() / 2.0);
}

TEST(SaveFigure, ExecuteFileAppliesUntilTheFirstBadLine) {
    Session s(peak());
    QTemporaryDir dir;
    const QString file = dir.filePath("fig.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("title = 'From a file'\nwidth = 12\nline[9].color = 'r'\nheight = 3\n");
    }
    // No to the warning: nothing happens
    s.w.script.confirms = {false};
    s.w.script.openFileLists = {{file}};
    s.fig->executeButton->click();
    EXPECT_EQ(s.w.script.openFileLists.size(), 1u);
    EXPECT_TRUE(s.w.script.confirmTexts.value(0).startsWith("This is an advanced feature."));
    s.w.script.confirms = {true};
    s.fig->executeButton->click();
    EXPECT_EQ(s.w.shown(), "Execute file: line 3: no line 9");
    EXPECT_EQ(s.fig->titleEdit->text(), "From a file");
    EXPECT_EQ(s.fig->widthEntry->value(), 12.0);
    EXPECT_NE(s.fig->heightEntry->value(), 3.0);
    // The applied width is also drawn, not only shown in the field.
    EXPECT_EQ(s.fig->shownImage().width(), figurePixels(12, 100));
}

// The corpus proton spectrum through the whole editor: a new title, size,
// legend and one restyled line, saved in all five types through the Save
// button, then Close.
TEST(SaveFigure, AspirinExportEndToEnd) {
    // The test skips when no corpus folder is set or the aspirin data set is absent.
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto fid = corpus / "bruker" / "cheminfo_aspirin-1h" / "1";
    if (!std::filesystem::exists(fid))
        GTEST_SKIP() << "no " << fid;
    SettingsHome home;
    ScriptedProgram w;
    w.resize(1280, 820);
    w.show();
    w.loadData({QString::fromStdString(fid.string())});
    QApplication::processEvents();
    Main1DWindow* m = w.currentWorkspace();
    ASSERT_NE(m, nullptr);
    // Transforms the FID and takes absolute values before opening the editor.
    w.trigger("fourierAct");
    w.trigger("absAct");
    const std::string title = m->current->scene().title;
    const QSize canvas = m->canvas->size();
    w.trigger("savefigAct");
    auto* fig = dynamic_cast<SaveFigureWindow*>(w.tabs()->currentWidget());
    ASSERT_NE(fig, nullptr);
    fig->titleEdit->setText("Aspirin 1H");
    fig->widthEntry->setValue(16);
    fig->heightEntry->setValue(9);
    fig->dpiEntry->setValue(150);
    ASSERT_NE(fig->legendGroup, nullptr);
    fig->legendGroup->setChecked(true);
    // Opens the line window for the last line directly, without a double click.
    fig->editLine(static_cast<int>(fig->lineCount()) - 1);
    auto* line = openWindow<EditLineWindow>(&w);
    ASSERT_NE(line, nullptr);
    line->lwSpin->setValue(0.5);
    line->lineStyle->setCurrentText("dotted");
    // Apply keeps the dotted style, and Close then leaves it in place.
    line->okButton()->click();
    line->cancelButton()->click();
    settle();
    EXPECT_EQ(fig->settings().lines.back().style, LineStyle::Dotted);

    QTemporaryDir dir;
    const QStringList types{"svg", "png", "eps", "jpg", "pdf"};
    for (int i = 0; i < types.size(); ++i) {
        // The loop relies on fileOptions listing the types in the order of `types`.
        fig->fileOptions->setCurrentIndex(i);
        const QString path = dir.filePath("aspirin." + types[i]);
        w.script.saveFiles = {path};
        fig->saveButton->click();
        // Each saved file must exceed 1000 bytes; the message is printed on failure.
        EXPECT_GT(QFileInfo(path).size(), 1000) << types[i].toStdString() << " " << w.shown().toStdString();
    }
    EXPECT_EQ(QImage(dir.filePath("aspirin.png")).size(), QSize(945, 531));
    // Saving remembers the folder of the file as the last location.
    EXPECT_EQ(w.lastLocation, dir.path());
    fig->closeButton->click();
    settle();
    EXPECT_EQ(w.currentWorkspace(), m);
    EXPECT_EQ(m->current->scene().title, title);
    EXPECT_EQ(m->canvas->size(), canvas);
}
