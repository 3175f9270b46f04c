// Runs the GUI tests offscreen, with the user settings redirected into a
// temporary directory so the real settings file is never read or written.
#include "gui/tarvikApplication.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    tarvik::TarvikApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QTemporaryDir settingsHome;
    if (!settingsHome.isValid())
        return 2;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsHome.path());
    return RUN_ALL_TESTS();
}
