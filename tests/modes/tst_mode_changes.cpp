// The changes of mode on the real windows, one scenario per row: which windows show, which
// timers run and what every strip holds after each step, the single re-open after a clear with
// nothing of the program on screen meanwhile, About over every mode, the end from every
// nesting, and the window manager's close command.
//
// A scenario is a list of words, run left to right:
//   enter board leave clear w2b b2t b2w   the mode buttons of the strip shown
//   close          the window manager's close command to the window of the mode
//   clear+close    a clear and a close command handled in one go
//   exit           the exit button of the strip shown
//   width=N        the spinner of the strip shown, clicked to N
//   left=#rrggbb right=#rrggbb   a colour chosen in that swatch's colour dialog (left~ cancels)
//   about          the About window opened over the mode and closed again
//   stroke         a left-button stroke on the drawing window shown
//   kept gone      the last stroke is still / no longer on the writing window
//   esc            the Escape key
//   clearbtn       the clear button of the toolbar or the whiteboard
//   ?N=#left/#right/width   strip N (1 toolbar, 2 writing, 3 whiteboard) holds these settings
#include "tests/modes/mode_driver.h"
#include "tests/support/program_windows.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

namespace {

Pen ParsePen(const QString &text) {
    const QStringList parts = text.split('/');
    return Pen{QColor(parts.value(0)), QColor(parts.value(1)), parts.value(2).toInt()};
}

// Turns a scenario into steps; an empty list and a message for a word it does not know.
std::vector<Step> Parse(const QString &script, ModeSession &session, QString &error) {
    static const QMap<QString, Op> ops{{"enter", Op::Enter},
                                       {"board", Op::ToolbarToWhiteboard},
                                       {"leave", Op::Leave},
                                       {"clear", Op::Clear},
                                       {"w2b", Op::WritingToWhiteboard},
                                       {"b2t", Op::WhiteboardToToolbar},
                                       {"b2w", Op::WhiteboardToWriting},
                                       {"close", Op::CloseCommand},
                                       {"clear+close", Op::ClearThenClose},
                                       {"exit", Op::Exit}};
    static const QRegularExpression colour("^(left|right)([=~])(#[0-9a-f]{6})$");
    static const QRegularExpression expect("^\\?([123])=(.+)$");
    std::vector<Step> steps;
    for (const QString &word : script.split(' ', Qt::SkipEmptyParts)) {
        QRegularExpressionMatch m;
        if (ops.contains(word)) {
            if (!session.model.Allows(ops[word])) {
                error =
                    QString("\"%1\" is not possible in %2").arg(word, ModeName(session.model.mode));
                return {};
            }
            steps.push_back(session.Transition(ops[word]));
        } else if (word.startsWith("width=")) {
            steps.push_back(session.SetWidth(word.mid(6).toInt()));
        } else if ((m = colour.match(word)).hasMatch()) {
            const bool left = m.captured(1) == "left";
            steps.push_back(session.OpenColour(left));
            steps.push_back(
                session.AnswerColour(left, QColor(m.captured(3)), m.captured(2) == "="));
        } else if (word == "about") {
            steps.push_back(session.OpenAbout());
            steps.push_back(session.CloseAbout());
        } else if (word == "stroke") {
            steps.push_back(session.Stroke(Qt::LeftButton, QPoint(300, 400), QPoint(340, 420)));
        } else if (word == "kept" || word == "gone") {
            steps.push_back(session.StrokeStays(word == "kept"));
        } else if (word == "esc") {
            steps.push_back(session.Keyboard());
            steps.push_back(session.Escape());
        } else if (word == "clearbtn") {
            steps.push_back(session.ClearButton());
        } else if ((m = expect.match(word)).hasMatch()) {
            steps.push_back(
                session.Expect(Strip(m.captured(1).toInt() - 1), ParsePen(m.captured(2))));
        } else {
            error = QString("unknown word \"%1\"").arg(word);
            return {};
        }
    }
    return steps;
}

} // namespace

class TestModeChanges : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramWindows> windows;

private slots:
    void init() {
        windows = std::make_unique<ProgramWindows>();
        QVERIFY(ProgramWindows::ShowToolbar());
    }
    void cleanup() { windows.reset(); }

    void scenario_data() {
        QTest::addColumn<QString>("script");
        const QString start = "?1=#ff0000/#00ff00/3 ?2=#ff0000/#00ff00/3 ?3=#ff0000/#00ff00/3";

        // Settings travel with the modes.
        QTest::newRow("changed in writing: toolbar after leave, writing on the next enter")
            << "enter left=#123456 width=9 leave ?1=#123456/#00ff00/9 width=4 enter "
               "?2=#123456/#00ff00/4 leave";
        QTest::newRow("changed on the toolbar just before enter")
            << "right=#654321 width=12 enter ?2=#ff0000/#654321/12 leave";
        QTest::newRow("cancelled colour dialog changes nothing")
            << "enter left~#0000ff leave ?1=#ff0000/#00ff00/3";
        QTest::newRow("clear keeps all three settings and wipes the strokes")
            << "enter left=#a0b0c0 right=#0a0b0c width=0 stroke clear gone ?2=#a0b0c0/#0a0b0c/0 "
               "?1=#a0b0c0/#0a0b0c/0 leave ?1=#a0b0c0/#0a0b0c/0";
        QTest::newRow("two clears in a row") << "enter stroke clear clear width=1 leave "
                                                "?1=#ff0000/#00ff00/1";
        QTest::newRow("whiteboard from writing starts with 9, toolbar keeps 3")
            << "enter width=9 w2b ?3=#ff0000/#00ff00/9 ?1=#ff0000/#00ff00/3 b2t";
        QTest::newRow("12 in that whiteboard, then back to writing")
            << "enter width=9 stroke w2b width=12 b2w gone ?2=#ff0000/#00ff00/12 "
               "?1=#ff0000/#00ff00/12 leave";
        QTest::newRow("12 in that whiteboard, then to the toolbar")
            << "enter width=9 w2b width=12 b2t ?1=#ff0000/#00ff00/12 ?2=#ff0000/#00ff00/12";
        QTest::newRow("every opening overwrites the whiteboard's strip")
            << "board width=15 left=#111111 b2t width=5 left=#222222 board "
               "?3=#222222/#00ff00/5 b2t enter width=2 w2b ?3=#222222/#00ff00/2 b2t";
        QTest::newRow("width 0 through every transition")
            << "width=0 left=#010101 right=#fefefe enter leave board b2t board b2w clear w2b "
               "b2w w2b b2t ?1=#010101/#fefefe/0 ?2=#010101/#fefefe/0 ?3=#010101/#fefefe/0";
        QTest::newRow("width 15 and dialog colours through every transition")
            << "width=15 enter left=#7f7f7f leave board right=#800000 b2w w2b b2t board b2t "
               "?1=#7f7f7f/#800000/15 ?2=#7f7f7f/#800000/15 ?3=#7f7f7f/#800000/15";
        QTest::newRow("the toolbar's clear button changes no mode")
            << "width=6 clearbtn ?1=#ff0000/#00ff00/6 board stroke clearbtn b2t";

        // About returns to the mode it was opened over, unchanged.
        QTest::newRow("About over the toolbar") << "width=8 about ?1=#ff0000/#00ff00/8";
        QTest::newRow("About over writing neither clears nor re-opens")
            << "enter width=8 stroke about kept leave";
        QTest::newRow("About over re-opened writing") << "enter clear width=2 about leave";
        QTest::newRow("About over the whiteboard") << "board width=10 about b2t";
        QTest::newRow("About over the whiteboard over writing")
            << "enter w2b width=10 about b2w leave";

        // Exit from every nesting: no hand-over, the toolbar not shown again.
        QTest::newRow("exit in writing")
            << "enter width=7 exit ?1=#ff0000/#00ff00/3 ?2=#ff0000/#00ff00/7";
        QTest::newRow("exit in re-opened writing")
            << "enter clear width=7 exit ?1=#ff0000/#00ff00/3";
        QTest::newRow("exit in the whiteboard") << "board width=7 exit ?1=#ff0000/#00ff00/3";
        QTest::newRow("exit in the whiteboard over writing")
            << "enter width=6 w2b width=7 exit ?1=#ff0000/#00ff00/3 ?2=#ff0000/#00ff00/6";
        QTest::newRow("exit in the whiteboard over re-opened writing")
            << "board b2w w2b exit " + start;

        // The window manager's close command and Escape leave the mode as the leave buttons do.
        QTest::newRow("close command in writing") << "enter width=6 close ?1=#ff0000/#00ff00/6";
        QTest::newRow("close command in the whiteboard")
            << "board width=8 close ?1=#ff0000/#00ff00/8 ?2=#ff0000/#00ff00/8";
        QTest::newRow("close command in the whiteboard over writing")
            << "enter width=5 w2b width=11 close ?1=#ff0000/#00ff00/11";
        QTest::newRow("close command right after a clear")
            << "enter width=4 clear+close ?2=#ff0000/#00ff00/4 leave";
        QTest::newRow("Escape in writing") << "enter width=6 esc ?1=#ff0000/#00ff00/6";
        QTest::newRow("Escape in the whiteboard") << "board width=8 esc ?1=#ff0000/#00ff00/8";
        QTest::newRow("Escape in the whiteboard over writing")
            << "enter width=5 w2b width=11 esc ?1=#ff0000/#00ff00/11";
        QTest::newRow("Escape in the toolbar does nothing") << "esc board b2t";
    }
    void scenario() {
        QFETCH(QString, script);
        ModeSession session;
        QString error;
        const std::vector<Step> steps = Parse(script, session, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        size_t next = 0;
        const QString failure = StepRunner().Run([&](Step &step) {
            if (next == steps.size())
                return false;
            step = steps[next++];
            return true;
        });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Nothing comes back afterwards: no late re-open, no window shown again.
        session.probe.Reset();
        QVERIFY(!QTest::qWaitFor([&] { return !(session.probe.Seen() == Traffic{}); },
                                 4 * ProgramWindows::ToolbarTimer("Timer2")->interval()));
        QVERIFY2(Differences(session.model, false).isEmpty(),
                 qPrintable(Differences(session.model, false)));
    }

    // A handler that runs the events for a while (a nested loop, or the loop's batch of events
    // behind a slow one) right after the clear or the return to writing: the re-open ticks come
    // while the loops marked to end are still there. They wait; once the loops have unwound,
    // the writing window comes back alone, with no error box.
    void reopenWaitsForTheLoopsToEnd_data() {
        QTest::addColumn<QString>("from");
        QTest::newRow("clear") << "writing";
        QTest::newRow("whiteboard to writing") << "whiteboard";
        QTest::newRow("whiteboard over writing to writing") << "whiteboard over writing";
    }
    void reopenWaitsForTheLoopsToEnd() {
        QFETCH(QString, from);
        const auto click = [](QWidget *control) { QTest::mouseClick(control, Qt::LeftButton); };
        QTimer *reopen = ProgramWindows::ToolbarTimer("Timer2");
        int ticks = 0;
        QObject context;
        connect(reopen, &QTimer::timeout, &context, [&] { ++ticks; });
        // The error box, answered as it comes; the re-opened writing window, left at once.
        QStringList boxes;
        bool reopened = false, whiteboardWithIt = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &context, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->done(QMessageBox::Ok);
            } else if (ticks > 0 && !reopened && !reopen->isActive() && Form2->isVisible() &&
                       Form2->InModalLoop()) {
                reopened = true;
                whiteboardWithIt = Form3->isVisible() || Form3->InModalLoop();
                // The window manager's close command: it reaches the window even where the
                // whiteboard's loop would keep a click from it.
                Form2->close();
            }
        });
        watch.start(10);
        bool waited = false;
        // Inside the last loop: the command, then the events run until two ticks have come.
        const auto command = [&](QWidget *button) {
            return [&, button] {
                click(button);
                waited = QTest::qWaitFor([&] { return ticks >= 2; }, 10000);
            };
        };
        if (from == "writing") {
            QTimer::singleShot(0, &context, command(Form2->SpeedButton5));
            click(Form1->SpeedButton3);
        } else if (from == "whiteboard") {
            QTimer::singleShot(0, &context, command(Form3->SpeedButton3));
            click(Form1->SpeedButton4);
        } else {
            QTimer::singleShot(0, &context, [&] {
                QTimer::singleShot(0, &context, command(Form3->SpeedButton3));
                click(Form2->SpeedButton4);
            });
            click(Form1->SpeedButton3);
        }
        QVERIFY(waited);
        QTRY_VERIFY(reopened);
        QTRY_VERIFY(Form1->isVisible());
        QCOMPARE(boxes, QStringList());
        QVERIFY(!whiteboardWithIt);
        QVERIFY(!reopen->isActive());
        QVERIFY(!Form2->isVisible() && !Form3->isVisible());
    }
};

DORVIK_TEST_MAIN(TestModeChanges)

#include "tst_mode_changes.moc"
