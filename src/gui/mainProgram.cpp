#include "gui/mainProgram.h"

#include "core/exceptions.h"
#include "gui/programPaths.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTime>
#include <QTreeView>
#include <QUrl>

namespace tarvik {

namespace {

// Stands in for the file browser until the real one arrives.
QWidget* makeFileBrowser(const QString& root, QWidget* parent) {
    auto* model = new QFileSystemModel(parent);
    model->setRootPath(root);
    auto* view = new QTreeView(parent);
    view->setModel(model);
    view->setRootIndex(model->index(root));
    for (int column = 1; column < model->columnCount(); ++column)
        view->hideColumn(column);
    view->header()->hide();
    return view;
}

} // namespace

MainProgram::MainProgram(QWidget* parent) : QMainWindow(parent), lastLocation(QDir::homePath()) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("Tarvik - ") + VERSION);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setHandleWidth(10);
    splitter_->addWidget(makeFileBrowser(lastLocation, splitter_));

    auto* right = new QWidget(splitter_);
    auto* grid = new QGridLayout(right);
    logo_ = new QLabel(right);
    logo_->setPixmap(QPixmap(programFile(QStringLiteral("Icons/logo.gif"))));
    logo_->setAlignment(Qt::AlignCenter);
    tabs_ = new QTabWidget(right);
    tabs_->setMovable(true);
    tabs_->setTabsClosable(true);
    tabs_->hide(); // shown once a workspace exists
    grid->addWidget(logo_, 0, 0, Qt::AlignCenter);
    grid->addWidget(tabs_, 0, 0);
    splitter_->addWidget(right);
    setCentralWidget(splitter_);

    statusBar();
    loadDefaults();

    splitter_->setStretchFactor(1, 10);
    resize(defaultWidth, defaultHeight);
    if (defaultMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);

    auto* paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this, [this] { guarded([this] { handlePaste(); }); });
    auto* copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, [this] { guarded([this] { handleCopy(); }); });
}

void MainProgram::resetDefaults() { static_cast<Settings&>(*this) = Settings{}; }

void MainProgram::loadDefaults() {
    const auto store = openUserSettings();
    // Each message replaces the previous one, so the last stays visible.
    for (const QString& msg : readSettings(*store, *this))
        dispMsg(msg);
}

void MainProgram::saveDefaults() {
    const auto store = openUserSettings();
    if (!writeSettings(*store, *this))
        throw TarvikException(
            ("Could not write the settings file " + store->fileName()).toStdString());
}

void MainProgram::dispMsg(const QString& msg, const QString& color) {
    statusBar()->setStyleSheet(color == QLatin1String("red")
                                   ? QStringLiteral("QStatusBar{padding-left:8px;color:red;}")
                                   : QStringLiteral("QStatusBar{padding-left:8px;}"));
    statusBar()->showMessage(msg, 10000);
}

void MainProgram::dispError(const ErrorRecord& error) {
    dispMsg(QStringLiteral("Internal Error"), QStringLiteral("red"));
    errors.append({QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), error});
}

void MainProgram::exception_hook() noexcept {
    const CaughtError err = describeCurrentException();
    try {
        if (err.family)
            dispMsg(err.record.value);
        else
            dispError(err.record);
    } catch (...) {
        // Showing the error failed too (out of memory); nothing more to do.
    }
}

void MainProgram::mainWindowCheck(const std::function<void(QWidget*)>& action) {
    if (!mainWindow)
        throw TarvikException("No workspaces open");
    action(mainWindow);
}

void MainProgram::loadData(const QStringList& /*paths*/) {
    throw TarvikException("Loading is not available yet");
}

void MainProgram::loadUrls(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (!paths.isEmpty())
        loadData(paths);
}

void MainProgram::handlePaste() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data && data->hasUrls())
        loadUrls(data->urls());
}

void MainProgram::handleCopy() {
    if (!mainWindow)
        return;
    // The plot canvas arrives with the workspace window; the window stands in.
    QGuiApplication::clipboard()->setPixmap(mainWindow->grab());
}

void MainProgram::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainProgram::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    guarded([&] { loadUrls(urls); });
}

void MainProgram::openLocal(const QString& path, const QString& what) {
    if (!QFileInfo::exists(path))
        throw TarvikException((what + " not found: " + path).toStdString());
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw TarvikException(("Could not open " + path).toStdString());
}

void MainProgram::openRefMan() {
    openLocal(programParentFile(QStringLiteral("ReferenceManual.pdf")),
              QStringLiteral("Reference manual"));
}

void MainProgram::openTutorial() {
    openLocal(programParentFile(QStringLiteral("Tutorial")), QStringLiteral("Tutorial folder"));
}

void MainProgram::fileQuit() { close(); }

bool MainProgram::confirmClose() {
    return QMessageBox::question(this, QStringLiteral("Close"),
                                 QStringLiteral("Are you sure you want to close Tarvik?"),
                                 QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void MainProgram::closeEvent(QCloseEvent* event) {
    if (confirmClose())
        event->accept();
    else
        event->ignore();
}

} // namespace tarvik
