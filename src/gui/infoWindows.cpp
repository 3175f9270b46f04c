/*
 * Builds the read-only information windows and registers the menu actions that open them. Each
 * window is a ToolWindows with its cancel button hidden; it lays its widgets into the base's grid,
 * then calls finishSetup and sets a 550 by 700 size. The history window shows the workspace
 * record's history as plain text. The error window pairs a list of captured errors with a
 * rich-text pane filled by errorDetailHtml. The about window puts the version, thanks and licence
 * texts in tabs.
 */
#include "gui/infoWindows.h"

#include "core/programInfo.h"
#include "core/spectrum.h"
#include "gui/menuActions.h"
#include "gui/programPaths.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTextStream>
#include <QtGlobal>

#include <Eigen/Core>
#include <boost/version.hpp>
#include <fftw3.h>
#include <matio.h>
#include <nlopt.h>
#include <qcustomplot.h>
#include <rapidjson/rapidjson.h>
#include <zip.h>

namespace tarvik {

// ------------------------------------------------------------------ history

HistoryWindow::HistoryWindow(WorkspaceHost* father)
    : ToolWindows(father, {.name = QStringLiteral("Processing history"), .resizable = true}) {
    cancelButton()->hide();
    text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The history is copied once at construction; later steps appear only when the window is
    // opened again.
    text->setPlainText(QString::fromStdString(father->record().getHistory()));
    grid()->addWidget(text, 0, 0);
    finishSetup();
    resize(550, 700);
}

// ------------------------------------------------------------------ errors

QString errorDetailHtml(const QString& time, const ErrorRecord& error) {
    QString html = time.toHtmlEscaped() + QStringLiteral("<br>");
    // A plain message record shows only its value, with no kind or trace.
    if (error.isMessage())
        return html + error.value.toHtmlEscaped() + QStringLiteral("<br>");
    html += error.kind.toHtmlEscaped() + QStringLiteral(": ") + error.value.toHtmlEscaped() + QStringLiteral("<br>");
    // Empty trace lines are dropped, so a trace ending in a newline adds no blank break.
    for (const QString& line : error.trace.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        html += line.toHtmlEscaped() + QStringLiteral("<br>");
    return html;
}

errorWindow::errorWindow(ToolHost* father, ErrorList errors)
    : ToolWindows(father, {.name = QStringLiteral("Error Messages"), .resizable = true, .menuDisable = false}),
      errors_(std::move(errors)) {
    cancelButton()->hide();
    list = new QListWidget(this);
    // Items are appended in the order of errors_, so a list row is also the index into errors_
    // that showError uses.
    for (const auto& [time, error] : errors_) {
        // the wording of the red notice in the status bar
        auto* item = new QListWidgetItem(time + QStringLiteral(": Internal Error"), list);
        item->setForeground(Qt::red);
    }
    detail = new QTextEdit(this);
    detail->setReadOnly(true);
    detail->setAcceptRichText(true);
    grid()->addWidget(list, 0, 0);
    grid()->addWidget(detail, 1, 0);
    // The handler runs inside guarded, so an exception while showing a record is reported instead
    // of escaping the Qt signal.
    connect(list, &QListWidget::currentRowChanged, this, [this](int row) { guarded([&] { showError(row); }); });
    finishSetup();
    resize(550, 700);
}

void errorWindow::showError(int row) {
    // currentRowChanged passes -1 when no row is current; that value, or any row past the end,
    // clears the pane.
    if (row < 0 || row >= errors_.size()) {
        detail->clear();
        return;
    }
    const auto& [time, error] = errors_[row];
    detail->setHtml(errorDetailHtml(time, error));
}

// ------------------------------------------------------------------ about

QStringList libraryVersionLines() {
    QStringList lines;
    lines << QStringLiteral("Qt ") + QString::fromLatin1(qVersion());
    lines << QStringLiteral("QCustomPlot ") + QStringLiteral(QCUSTOMPLOT_VERSION_STR);
    lines << QString::fromLatin1(fftw_version);
    // The same three ints receive the NLopt version and then the matio version; each call
    // overwrites all three before they are used.
    int a = 0, b = 0, c = 0;
    nlopt_version(&a, &b, &c);
    lines << QStringLiteral("NLopt %1.%2.%3").arg(a).arg(b).arg(c);
    Mat_GetLibraryVersion(&a, &b, &c);
    lines << QStringLiteral("matio %1.%2.%3").arg(a).arg(b).arg(c);
    lines << QStringLiteral("libzip ") + QString::fromLatin1(zip_libzip_version());
    lines << QStringLiteral("Eigen %1.%2.%3").arg(EIGEN_WORLD_VERSION).arg(EIGEN_MAJOR_VERSION).arg(EIGEN_MINOR_VERSION);
    // Boost's version macro separates its parts with underscores, so 1_83 is shown as 1.83.
    lines << QStringLiteral("Boost ") + QString::fromLatin1(BOOST_LIB_VERSION).replace(QLatin1Char('_'), QLatin1Char('.'));
    lines << QStringLiteral("RapidJSON ") + QStringLiteral(RAPIDJSON_VERSION_STRING);
    return lines;
}

namespace {

QTextEdit* richText(const QString& html, QWidget* parent) {
    auto* t = new QTextEdit(parent);
    t->setReadOnly(true);
    t->setHtml(html);
    return t;
}

QString licenseHtml() {
    QFile file(programFile(QStringLiteral("licenseHtml.txt")));
    // Without the file, the tab shows a short fallback paragraph instead of failing.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("<p>The licence text (licenseHtml.txt) was not found beside the program. "
                              "Tarvik is free software under the GNU General Public License, version 3 or later.</p>");
    QTextStream in(&file);
    QStringList lines;
    while (!in.atEnd())
        lines << in.readLine();
    // Lines are joined with spaces, which HTML renders the same as the file's newlines.
    return lines.join(QLatin1Char(' '));
}

} // namespace

aboutWindow::aboutWindow(ToolHost* father)
    : ToolWindows(father, {.name = QStringLiteral("About Tarvik"), .resizable = true, .menuDisable = false}) {
    cancelButton()->hide();
    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap(programFile(QStringLiteral("Icons/logo.gif"))));
    logo->setAlignment(Qt::AlignCenter);
    grid()->addWidget(logo, 0, 0, Qt::AlignHCenter);
    tabs = new QTabWidget(this);
    QString version = QStringLiteral("<p><b>Tarvik v") + QString::fromLatin1(programVersion()) +
                      QStringLiteral("</b></p><p>Written by the Tarvik developers. Contact: tarvik@example.org</p>"
                                     "<p><b>Library versions</b>:<br>");
    // Each library line is escaped before its break is added, as in errorDetailHtml.
    for (const QString& line : libraryVersionLines())
        version += line.toHtmlEscaped() + QStringLiteral("<br>");
    version += QStringLiteral("</p>");
    versionText = richText(version, tabs);
    thanksText = richText(QStringLiteral("<p>We thank everyone who tested Tarvik, reported faults and shared "
                                         "data sets, and the authors of the libraries it is built on.</p>"),
                          tabs);
    licenseText = richText(licenseHtml(), tabs);
    tabs->addTab(versionText, QStringLiteral("Version"));
    tabs->addTab(thanksText, QStringLiteral("Thanks"));
    tabs->addTab(licenseText, QStringLiteral("License"));
    grid()->addWidget(tabs, 1, 0);
    finishSetup();
    resize(550, 700);
}

// ------------------------------------------------------------------ menu actions

void registerInfoWindowActions(ActionRegistry& r) {
    ShellHost* shell = &r.shell();
    // History needs a workspace, so it is bound through onWorkspace; About only needs the shell,
    // which is captured here as a pointer.
    r.onWorkspace("historyAct", [](WorkspaceHost& w) { new HistoryWindow(&w); });
    r.add("aboutAct", [shell] { new aboutWindow(shell); });
}

} // namespace tarvik
