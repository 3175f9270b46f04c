// Entry of the desktop program: command line, splash, start-up stages, version
// check, then the main window, the paths given on the command line, and the
// event loop.
#include "core/programInfo.h"
#include "gui/commandLine.h"
#include "gui/mainProgram.h"
#include "gui/programPaths.h"
#include "gui/tarvikApplication.h"
#include "gui/versionCheck.h"

#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSplashScreen>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// A named start-up step; main calls each run once, in list order, and moves the splash progress
// bar after each one.
struct Stage {
    const char* name;
    std::function<void()> run;
};

// The subsystems come up in this order. Most have nothing to prepare yet;
// they keep their place so the progress bar moves at a steady pace as they
// gain start-up work.
std::vector<Stage> startupStages() {
    // Shared no-op for the stages that have no work yet.
    const auto nothing = [] {};
    // Only the last stage does work: it opens the user settings after all the no-op stages.
    return {
        {"numbers", nothing},
        {"hypercomplex data", nothing},
        {"spectrum record", nothing},
        {"FFT planner", nothing},
        {"thread pool", nothing},
        {"expression evaluator", nothing},
        {"reconstruction", nothing},
        {"file formats", nothing},
        {"workspace files", nothing},
        {"instrument loaders", nothing},
        {"views", nothing},
        {"colour maps", nothing},
        {"plot surface", nothing},
        {"widgets", nothing},
        {"tool windows", nothing},
        {"fitting", nothing},
        {"simulation kernel", nothing},
        {"tensor conversions", nothing},
        {"calculators", nothing},
        {"settings file", [] { tarvik::openUserSettings(); }},
    };
}

// Developer aid: TARVIK_SCREENSHOT_DIR=dir saves splash.png and window.png.
void saveScreen(const QString& dir, const QString& name) {
    // An empty directory means the aid is off and nothing is saved.
    if (dir.isEmpty())
        return;
    // Window id 0 grabs the whole primary screen, which is saved under name in dir; without a
    // primary screen nothing is saved.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QDir(dir).absoluteFilePath(name));
}

} // namespace

int main(int argc, char** argv) {
    // --version and --help answer without a display, before Qt needs one
    QStringList rawArgs;
    // argv[0] is skipped; each argument is decoded from the local 8-bit encoding.
    for (int i = 1; i < argc; ++i)
        rawArgs << QString::fromLocal8Bit(argv[i]);
    const tarvik::DesktopCommand early = tarvik::parseDesktopArguments(rawArgs);
    if (early.kind == tarvik::DesktopCommand::Kind::Help) {
        std::fputs(qPrintable(tarvik::desktopUsage()), stdout);
        return 0;
    }
    if (early.kind == tarvik::DesktopCommand::Kind::Version) {
        bool found = false;
        // The exit status is 1 when desktopVersionText leaves found false, and 0 otherwise.
        std::fputs(qPrintable(tarvik::desktopVersionText(tarvik::programDirectory(argv[0]), &found)), stdout);
        return found ? 0 : 1;
    }

    // From here Qt may have removed its own options from the argument list, so the command line is
    // parsed again.
    tarvik::TarvikApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tarvik::programVersion()));
    QGuiApplication::setDesktopFileName(QStringLiteral(TARVIK_APP_ID));
    // Qt has taken its own options out by now
    const tarvik::DesktopCommand command = tarvik::parseDesktopArguments(QCoreApplication::arguments().mid(1));
    // A Usage result carries a message; that message and the usage text go to stderr, and the
    // program exits with status 2.
    if (command.kind == tarvik::DesktopCommand::Kind::Usage) {
        std::fputs(qPrintable(command.message + QLatin1Char('\n') + tarvik::desktopUsage()), stderr);
        return 2;
    }
    // Qt installs the user's locale; number text in files must not follow it.
    std::setlocale(LC_NUMERIC, "C");
    // Read once here; an empty value turns off both screenshots.
    const QString shots = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR");

    const QPixmap logo(tarvik::programFile(QStringLiteral("Icons/logo.gif")));
    app.setWindowIcon(QIcon(logo));

    QSplashScreen splash(logo, Qt::WindowStaysOnTopHint);
    // When the logo has a mask, the splash takes it, so only the logo's shape is shown.
    if (!logo.mask().isNull())
        splash.setMask(logo.mask());
    const int w = splash.width();
    const int h = splash.height();
    auto* progress = new QProgressBar(&splash);
    // The bar sits in the middle half of the splash, near the bottom: on a 400 by 300 splash it
    // starts at x 100, y 267, with width 200 and height 15.
    progress->setGeometry(static_cast<int>(0.25 * w), static_cast<int>(0.89 * h),
                          static_cast<int>(0.5 * w), h / 20);
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setTextVisible(false);
    splash.show();
    // Lets the splash paint before the stages run, since the event loop has not started yet.
    app.processEvents();

    const std::vector<Stage> stages = startupStages();
    const int n = static_cast<int>(stages.size());
    for (int k = 1; k <= n; ++k) {
        stages[k - 1].run();
        // (100k + n - 1) / n is 100k/n rounded up, so the last stage always reaches exactly 100:
        // with n 20, k 1 gives 5 and k 20 gives 100.
        progress->setValue((100 * k + n - 1) / n);
        app.processEvents();
    }
    saveScreen(shots, QStringLiteral("splash.png"));

    tarvik::setPlotFontFamily(QStringLiteral("DejaVu Sans"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    const QStringList versionErrors = tarvik::checkVersions();
    // The splash stays on top, so it is closed before the popup is shown; if popupVersionError
    // returns false, the program exits with status 1.
    if (!versionErrors.isEmpty()) {
        splash.close();
        if (!tarvik::popupVersionError(versionErrors))
            return 1;
    }

    auto* mainProgram = new tarvik::MainProgram; // deletes itself on close
    mainProgram->setWindowTitle(QStringLiteral("Tarvik - ") + tarvik::MainProgram::VERSION);
    mainProgram->show();
    // Only when the splash is still open; after version errors it has already been closed.
    if (versionErrors.isEmpty())
        splash.finish(mainProgram);
    if (!command.paths.isEmpty()) {
        // QPointer turns null if the window is deleted before the deferred call runs; the zero
        // delay defers opening the paths until the event loop is running.
        QPointer<tarvik::MainProgram> target(mainProgram);
        QTimer::singleShot(0, mainProgram, [target, paths = command.paths] {
            if (target)
                tarvik::openFromCommandLine(
                    *target, [&target](const QStringList& p) { target->loadData(p); }, paths);
        });
    }
    // The window screenshot is taken one second after the event loop starts.
    if (!shots.isEmpty())
        QTimer::singleShot(1000, mainProgram, [shots] { saveScreen(shots, QStringLiteral("window.png")); });

    QPointer<tarvik::MainProgram> guard(mainProgram);
    // Exceptions go to the main window's hook while it exists; after it is gone, the exception's
    // kind and value are printed to stderr.
    app.setExceptionHook([guard] {
        if (guard) {
            guard->exception_hook();
        } else {
            const tarvik::CaughtError err = tarvik::describeCurrentException();
            std::fprintf(stderr, "%s: %s\n", qPrintable(err.record.kind), qPrintable(err.record.value));
        }
    });
    return app.exec();
}
