// The tool strip on the real windows: the width spinner and its box, the picture buttons, the
// swatches with their own colour dialogs, and the see-through holes of the key colour.
#include "platform/colour_key.h"
#include "tests/support/dialogs.h"
#include "tests/support/program_windows.h"
#include "toolkit/colourdialog.h"
#include "toolkit/colourpanel.h"
#include "toolkit/speedbutton.h"
#include "toolkit/updown.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Answers the colour chooser that the next swatch click opens. A failed check inside the answer
// still closes the chooser, so a broken test ends instead of waiting for a user.
void AnswerChooser(std::function<void(QColorDialog &)> answer) {
    QTimer::singleShot(0, [answer = std::move(answer)] {
        QColorDialog *chooser = nullptr;
        auto closeOnFailure = qScopeGuard([&chooser] {
            if (chooser && chooser->isVisible() && QTest::currentTestFailed())
                chooser->reject();
        });
        QVERIFY(QTest::qWaitFor([] { return OpenDialog<QColorDialog>() != nullptr; }));
        chooser = OpenDialog<QColorDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(chooser));
        answer(*chooser);
    });
}

QColor OpenedWith(StripWindow &window, ColourPanel &swatch, QColor choose, bool confirm) {
    QColor initial;
    AnswerChooser([&](QColorDialog &chooser) {
        initial = chooser.currentColor();
        chooser.setCurrentColor(choose);
        confirm ? chooser.accept() : chooser.reject();
    });
    QTest::mouseClick(&swatch, Qt::LeftButton);
    (void)window;
    return initial;
}

} // namespace

class TestStrip : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramWindows> windows;

private slots:
    void init() { windows = std::make_unique<ProgramWindows>(); }
    void cleanup() { windows.reset(); }

    void startsAsDesigned() {
        for (StripWindow *w : std::initializer_list<StripWindow *>{Form1, Form2, Form3}) {
            QCOMPARE(w->Strip().LeftColour(), QColor(255, 0, 0));
            QCOMPARE(w->Strip().RightColour(), QColor(0, 255, 0));
            QCOMPARE(w->Strip().Box()->text(), QStringLiteral("3"));
            QVERIFY(w->Strip().Box()->isReadOnly());
            QCOMPARE(w->Strip().WidthFromSpinner(), 3);
        }
        QCOMPARE(Form1->Edit1->palette().color(QPalette::Base), QColor(Qt::white));
    }

    // Arrow clicks and arrow keys step by one within 0..15 and never wrap; typing changes
    // nothing.
    void spinner_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("steps"); // u/d: arrow clicks, U/D: keys in the box, t: typing
        QTest::addColumn<QString>("shown");
        QTest::newRow("up once") << 3 << "u"
                                 << "4";
        QTest::newRow("down once") << 3 << "d"
                                   << "2";
        QTest::newRow("top stays") << 15 << "uu"
                                   << "15";
        QTest::newRow("bottom stays") << 0 << "dd"
                                      << "0";
        QTest::newRow("from 14 up twice") << 14 << "uu"
                                          << "15";
        QTest::newRow("keys up") << 3 << "UUU"
                                 << "6";
        QTest::newRow("keys down at bottom") << 1 << "DDD"
                                             << "0";
        QTest::newRow("typing ignored") << 3 << "t"
                                        << "3";
    }
    void spinner() {
        QFETCH(int, start);
        QFETCH(QString, steps);
        QFETCH(QString, shown);
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        Form1->Strip().SetWidth(start);
        UpDown *spinner = Form1->UpDown1;
        QLineEdit *box = Form1->Edit1;
        box->setFocus();
        for (QChar step : steps) {
            if (step == 'u')
                QTest::mouseClick(spinner, Qt::LeftButton, {}, QPoint(7, 3));
            else if (step == 'd')
                QTest::mouseClick(spinner, Qt::LeftButton, {}, QPoint(7, 17));
            else if (step == 'U')
                QTest::keyClick(box, Qt::Key_Up);
            else if (step == 'D')
                QTest::keyClick(box, Qt::Key_Down);
            else
                QTest::keyClicks(box, "97");
        }
        QCOMPARE(box->text(), shown);
        QCOMPARE(Form1->Strip().WidthFromBox(), shown.toInt());
        QCOMPARE(spinner->position(), shown.toInt());
        Form1->Hide();
    }

    void buttonClicksOnReleaseOverItAndNeverTakesFocus() {
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        SpeedButton *button = Form1->SpeedButton5; // no action on this window
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        QTest::mousePress(button, Qt::LeftButton);
        QVERIFY(button->isDown());
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(clicks.count(), 0);
        QTest::mouseClick(button, Qt::RightButton);
        QTest::mouseClick(button, Qt::MiddleButton);
        QCOMPARE(clicks.count(), 0);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        QVERIFY(!button->hasFocus());
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        Form1->Hide();
    }

    // The picture's bottom-left colour (silver) is left out: the button face shows there.
    void pictureLeavesOutItsBackground() {
        SpeedButton *button = Form1->SpeedButton5;
        const QImage face = button->grab().toImage();
        const QColor buttonFace = button->palette().color(QPalette::Button);
        // The picture is centred: its corner pixel lies at ((23-16)/2, (20-16)/2).
        QCOMPARE(face.pixelColor(3, 2), buttonFace);
        int silver = 0;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                silver += face.pixelColor(x, y) == QColor(192, 192, 192);
        QCOMPARE(silver, 0);
    }

    // Where two buttons overlap, the later one is on top and takes the click.
    void captureButtonWinsTheOverlap_data() {
        QTest::addColumn<int>("form");
        QTest::newRow("toolbar") << 1;
        QTest::newRow("writing") << 2;
        QTest::newRow("whiteboard") << 3;
    }
    void captureButtonWinsTheOverlap() {
        QFETCH(int, form);
        QWidget *panel = form == 1 ? Form1->Panel1 : form == 2 ? Form2->Panel1 : Form3->Panel1;
        auto *six = panel->findChild<QWidget *>("SpeedButton6");
        auto *two = panel->findChild<QWidget *>("SpeedButton2");
        const QRect overlap = six->geometry() & two->geometry();
        QVERIFY(!overlap.isEmpty());
        QCOMPARE(panel->childAt(overlap.center()), six);
    }

    // Every colour dialog keeps its own colour (black at first) and its own custom colours;
    // OK sets the swatch, cancel changes nothing, and the swatch is never handed to the dialog.
    void colourDialogsKeepTheirOwnState() {
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        ColourPanel &left = *Form1->LCP;
        QCOMPARE(OpenedWith(*Form1, left, Qt::blue, true), QColor(Qt::black));
        QCOMPARE(left.color(), QColor(Qt::blue));
        // A hand-over gives the swatch another colour; the dialog still opens at blue.
        Form1->Strip().SetLeftColour(Qt::yellow);
        QCOMPARE(OpenedWith(*Form1, left, Qt::green, false), QColor(Qt::blue));
        QCOMPARE(left.color(), QColor(Qt::yellow));
        QCOMPARE(Form1->LCD->Color(), QColor(Qt::blue));
        // The right dialog of the same window and the other windows' dialogs are untouched.
        QCOMPARE(OpenedWith(*Form1, *Form1->RCP, Qt::cyan, false), QColor(Qt::black));
        QCOMPARE(Form2->LCD->Color(), QColor(Qt::black));
        QCOMPARE(Form3->LCD->Color(), QColor(Qt::black));
        QCOMPARE(Form2->Strip().LeftColour(), QColor(255, 0, 0));
        Form1->Hide();
    }

    void customColoursArePerDialog() {
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        AnswerChooser([](QColorDialog &chooser) {
            QColorDialog::setCustomColor(0, QColor(10, 20, 30));
            chooser.accept();
        });
        QTest::mouseClick(Form1->LCP, Qt::LeftButton);
        // Another dialog opens with its own (unset, white) slots and a cancelled run keeps
        // nothing: it opens again with the slot white.
        QColor seen;
        AnswerChooser([&](QColorDialog &chooser) {
            seen = QColorDialog::customColor(0);
            QColorDialog::setCustomColor(1, QColor(40, 50, 60));
            chooser.reject();
        });
        QTest::mouseClick(Form1->RCP, Qt::LeftButton);
        QCOMPARE(seen, QColor(Qt::white));
        AnswerChooser([&](QColorDialog &chooser) {
            seen = QColorDialog::customColor(1);
            chooser.reject();
        });
        QTest::mouseClick(Form1->RCP, Qt::LeftButton);
        QCOMPARE(seen, QColor(Qt::white));
        // Back in the first dialog, its slot is still there.
        AnswerChooser([&](QColorDialog &chooser) {
            seen = QColorDialog::customColor(0);
            chooser.reject();
        });
        QTest::mouseClick(Form1->LCP, Qt::LeftButton);
        QCOMPARE(seen, QColor(10, 20, 30));
        Form1->Hide();
    }

    // Only the left button clicks a swatch.
    void swatchReactsToTheLeftButtonOnly() {
        QSignalSpy clicks(Form1->LCP, &ColourPanel::clicked);
        QTest::mouseClick(Form1->LCP, Qt::RightButton);
        QTest::mouseClick(Form1->LCP, Qt::MiddleButton);
        QCOMPARE(clicks.count(), 0);
    }

    // A swatch in the key colour is a hole in the toolbar window; another colour closes it.
    void maroonSwatchIsAHole() {
        ColourKeyShape shape(Form1, qRgb(128, 0, 0));
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        const QPoint inside = Form1->Panel1->geometry().topLeft() + QPoint(1 + 10, 1 + 10);
        QVERIFY(shape.Compute().contains(inside));
        Form1->Strip().SetLeftColour(QColor(128, 0, 0));
        QVERIFY(!shape.Compute().contains(inside));
        QVERIFY(QTest::qWaitFor([&] { return !Form1->mask().contains(inside); }));
        Form1->Strip().SetLeftColour(QColor(128, 0, 1));
        QVERIFY(QTest::qWaitFor([&] { return Form1->mask().contains(inside); }));
        // Outside the strip everything is see-through: above it, right of it and below it.
        const QRect strip = Form1->Panel1->geometry();
        QVERIFY(!Form1->mask().contains(strip.topLeft() - QPoint(0, 1)));
        QVERIFY(!Form1->mask().contains(strip.topRight() + QPoint(1, 0)));
        QVERIFY(!Form1->mask().contains(strip.bottomLeft() + QPoint(0, 1)));
        Form1->Hide();
    }
};

DORVIK_TEST_MAIN(TestStrip)

#include "tst_strip.moc"
