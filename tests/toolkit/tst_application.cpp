// The error box: caption, icon, button and the full-stop rule of its text.
#include "base/error.h"
#include "toolkit/application.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestApplication : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a message with the text the box shows. In these rows, a last character whose
    // code is at or below '.' leaves the text unchanged: '.', '"', '!', '-' and ' ' all do. A
    // letter, a digit, '/' (one code above '.') or a Chinese character gets a '.' added.
    void fullStop_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Disk full"
                                << "Disk full.";
        QTest::newRow("already a full stop") << "Done."
                                             << "Done.";
        QTest::newRow("closing quote sorts before") << "Cannot create file \"a\""
                                                    << "Cannot create file \"a\"";
        QTest::newRow("digit sorts after") << "JPEG error #42"
                                           << "JPEG error #42.";
        QTest::newRow("exclamation sorts before") << "Stop!"
                                                  << "Stop!";
        QTest::newRow("hyphen sorts before") << "a -"
                                             << "a -";
        QTest::newRow("slash sorts after") << "path/"
                                           << "path/.";
        QTest::newRow("space sorts before") << "trailing "
                                            << "trailing ";
        QTest::newRow("Chinese") << QString::fromUtf8("无法保存") << QString::fromUtf8("无法保存.");
        // An empty text has no last character, so nothing is added.
        QTest::newRow("empty") << ""
                               << "";
    }
    void fullStop() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(application::WithFullStop(text), shown);
    }

    // An error escaping a handler is shown in a modal box, and the program goes on after OK:
    // the box is gone and the event loop delivers again.
    void errorBoxShowsTheEscapedError() {
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool boxShown = false, loopRan = false;
        // Queued before Guard is called, so it fires inside the modal loop of the box that Guard
        // opens. The box is inspected and dismissed from there, or Guard would block the test.
        QTimer::singleShot(0, [&] {
            // Whatever is found, the box is closed: a failure here must not leave it open.
            [[maybe_unused]] const bool appeared =
                QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; });
            // Read again rather than trusting the wait: if no modal widget appeared, nothing is
            // closed and the checks below fail instead.
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                boxShown = true;
                caption = box->windowTitle();
                text = box->text();
                icon = box->icon();
                buttons = box->standardButtons();
                // Clicking OK ends the box's loop, and Guard then returns.
                box->button(QMessageBox::Ok)->click();
            } else if (modal) {
                modal->close();
            }
        });
        // The message ends in 'd', so the box should show it with a full stop added.
        application::Guard(
            [] { throw Error(QStringLiteral("Cannot create file \"x\". Permission denied")); });
        // Scheduled only after Guard has returned; its running shows that the event loop still
        // delivers after the error.
        QTimer::singleShot(0, [&] { loopRan = true; });
        QVERIFY(QTest::qWaitFor([&] { return loopRan; }));
        QVERIFY(boxShown);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        // The caption is the program's fixed title, not anything taken from the error.
        QCOMPARE(caption, QString::fromUtf8("Quenmar屏幕涂鸦软件"));
        QCOMPARE(text, QStringLiteral("Cannot create file \"x\". Permission denied."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
};

// PrepareProcess runs before the QApplication exists and Initialise after it, as in the other
// toolkit test.
int main(int argc, char **argv) {
    application::PrepareProcess();
    QApplication app(argc, argv);
    application::Initialise();
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
