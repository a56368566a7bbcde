// The error box: caption, icon, button and the full-stop rule of its text.
#include "toolkit/application.h"
#include "toolkit/error.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestApplication : public QObject {
    Q_OBJECT

private slots:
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
        QTest::newRow("empty") << ""
                               << "";
    }
    void fullStop() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(application::WithFullStop(text), shown);
    }

    // An error escaping a handler is shown, and the program goes on after OK.
    void errorBoxShowsTheEscapedError() {
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QTimer::singleShot(0, [&] {
            QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            box->button(QMessageBox::Ok)->click();
        });
        bool after = false;
        application::Guard(
            [] { throw Error(QStringLiteral("Cannot create file \"x\". Permission denied")); });
        after = true;
        QVERIFY(after);
        QCOMPARE(caption, QString::fromUtf8("Quenmar屏幕涂鸦软件"));
        QCOMPARE(text, QStringLiteral("Cannot create file \"x\". Permission denied."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
};

int main(int argc, char **argv) {
    application::PrepareProcess();
    QApplication app(argc, argv);
    application::Initialise();
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
