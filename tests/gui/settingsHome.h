#pragma once
// A fresh, private location for the user settings file of one test.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class SettingsHome {
public:
    SettingsHome() {
        EXPECT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }

    QString iniPath() const { return dir_.filePath(QStringLiteral("Tarvik/Tarvik.ini")); }
    QString path() const { return dir_.path(); }

    // Puts `text` in the settings file, as a user might have edited it.
    void write(const QByteArray& text) const {
        QDir().mkpath(dir_.filePath(QStringLiteral("Tarvik")));
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QByteArray read() const {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
};
