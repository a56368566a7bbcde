#include "toolkit/application.h"

#include "base/error.h"
#include "platform/platform.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSettings>
#include <QToolTip>
#include <QTranslator>
#include <QWindow>

namespace application {

namespace {
bool terminated = false;
const char *const kTitle = "Quenmar屏幕涂鸦软件";
const char *const kTranslator = "qtTranslation";
} // namespace

void PrepareProcess() {
    // Nothing persists between runs. Qt's colour and file dialogs write their state into the
    // user's settings file on their own; point that file where nothing can be created.
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
        QSettings::setPath(format, QSettings::SystemScope, QStringLiteral("/dev/null"));
    }
}

void Initialise() {
    // Every motion event draws one segment: a fast stroke must not be thinned by compression.
    // Constructing the application object turns compression on, so this comes after it.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    // No display name: Qt would append it to every window's caption, the About window's too.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/pencil_icon.png")));
    // The main window is hidden in the drawing modes; only the end request ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    LoadQtTranslation();
}

bool LoadQtTranslation(const QString &folder) {
    // One translator for the run, owned by the application object; a new load replaces its
    // contents. The program's own texts are in no context of Qt's file, so they stay as written.
    auto *translator =
        qApp->findChild<QTranslator *>(QLatin1String(kTranslator), Qt::FindDirectChildrenOnly);
    if (!translator) {
        translator = new QTranslator(qApp);
        translator->setObjectName(QLatin1String(kTranslator));
    }
    QCoreApplication::removeTranslator(translator);
    const QString from =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), from))
        return false;
    QCoreApplication::installTranslator(translator);
    return true;
}

QString Title() {
    return QString::fromUtf8(kTitle);
}

void Terminate() {
    if (!terminated)
        QObject::connect(
            qApp, &QCoreApplication::aboutToQuit, qApp, [] { terminated = false; },
            Qt::SingleShotConnection);
    terminated = true;
    QCoreApplication::exit(0);
}

bool Terminated() {
    return terminated;
}

QString WithFullStop(const QString &text) {
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

void OverFront(QWidget *window) {
    QWindow *front = QGuiApplication::modalWindow();
    ThePlatform().OpenOver(window, front != window->windowHandle() ? front : nullptr);
}

void OnPrimary(QWidget *dialog) {
    const QRect primary = ThePlatform().PrimaryScreen().logical;
    const QWidget *owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (owner ? primary.contains(owner->geometry()) : QGuiApplication::screens().size() <= 1)
        return; // Qt puts it over its owner, or on the only monitor
    dialog->adjustSize();
    QRect frame(QPoint(0, 0), dialog->size());
    frame.moveCenter(primary.center());
    dialog->move(frame.topLeft());
}

void HideTransients() {
    // Qt's own hiding lets a tooltip linger a moment; its window goes now, and the server
    // takes it off the screen before it answers any later request of this connection.
    QToolTip::hideText();
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->windowType() == Qt::ToolTip && window->isVisible())
            window->hide();
    // Menus open over menus: the last opened closes first. One that would not close ends it.
    for (QWidget *popup = QApplication::activePopupWidget(); popup;) {
        popup->close();
        QWidget *next = QApplication::activePopupWidget();
        popup = next != popup ? next : nullptr;
    }
}

void ShowError(const QString &text) {
    QMessageBox box(QMessageBox::Critical, Title(), WithFullStop(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    OverFront(&box);
    OnPrimary(&box);
    box.exec();
}

void ShowException(const std::exception &error) {
    if (auto *own = dynamic_cast<const Error *>(&error))
        ShowError(own->Text());
    else
        ShowError(QString::fromLocal8Bit(error.what()));
}

} // namespace application
