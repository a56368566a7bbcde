// The capture's save dialog on real windows: its file types and what "All" lists, the name and
// type each window remembers, the default extension, the preview pane, the capture button's
// whole path from the click to the file or the error box, and the language of Qt's own texts in
// it and in the colour dialog.
#include "capture/jpeg.h"
#include "capture/picture_preview.h"
#include "capture/save_picture_dialog.h"
#include "tests/support/dialogs.h"
#include "tests/support/program_windows.h"
#include "toolkit/colourdialog.h"
#include "toolkit/speedbutton.h"

#include <QBuffer>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QXmlStreamReader>

#include <optional>

#include <sys/stat.h>

namespace {

const QStringList kFilters{
    "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)",
    "JPEG Image File (*.jpg)",
    "JPEG Image File (*.jpeg)",
    "Bitmaps (*.bmp)",
    "Icons (*.ico)",
    "Enhanced Metafiles (*.emf)",
    "Metafiles (*.wmf)",
};

// One file of each name in a fresh folder.
const QStringList kFolderFiles{"a.jpg", "b.jpeg", "c.bmp", "d.ico",  "e.emf",
                               "f.wmf", "g.png",  "h.txt", "i.JPG2", "j.jpg.txt"};

using Answer = std::function<void(PicturePreview &, QFileDialog &)>;

// Answers the file chooser that the next opening of a save dialog shows. A failed check inside
// the answer still closes the chooser, so a broken test ends instead of waiting for a user.
void AnswerChooser(Answer answer) {
    QTimer::singleShot(0, [answer = std::move(answer)] {
        QFileDialog *chooser = nullptr;
        auto closeOnFailure = qScopeGuard([&chooser] {
            if (chooser && chooser->isVisible() && QTest::currentTestFailed())
                chooser->reject();
        });
        QVERIFY(QTest::qWaitFor([] { return OpenDialog<QFileDialog>() != nullptr; }));
        chooser = OpenDialog<QFileDialog>();
        auto *preview = chooser->findChild<PicturePreview *>();
        QVERIFY(preview);
        QVERIFY(QTest::qWaitForWindowExposed(chooser));
        answer(*preview, *chooser);
    });
}

QLineEdit *NameBox(QFileDialog &chooser) {
    return chooser.findChild<QLineEdit *>("fileNameEdit");
}

QComboBox *TypeBox(QFileDialog &chooser) {
    return chooser.findChild<QComboBox *>("fileTypeCombo");
}

QListView *FileList(QFileDialog &chooser) {
    return chooser.findChild<QListView *>("listView");
}

// The names the file list shows right now (the folder is read and filtered in the background).
QStringList ListedNames(QFileDialog &chooser) {
    QListView *list = FileList(chooser);
    QAbstractItemModel *model = list ? list->model() : nullptr;
    if (!model)
        return {};
    QStringList names;
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row)
        names << model->index(row, 0, list->rootIndex()).data().toString();
    names.sort();
    return names;
}

// Chooses a file type the way a user does with the keyboard on the type box.
void ChooseType(QFileDialog &chooser, int index) {
    QComboBox *box = TypeBox(chooser);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
}

// Types a name and presses Return, as a user confirms the dialog.
void TypeName(QFileDialog &chooser, const QString &name) {
    QLineEdit *box = NameBox(chooser);
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, name);
    QTest::keyClick(box, Qt::Key_Return);
}

// Clicks a file in the list like a user pointing at it.
bool ClickFile(QFileDialog &chooser, const QString &path) {
    QListView *list = FileList(chooser);
    auto *model = chooser.findChild<QFileSystemModel *>();
    QModelIndex index;
    if (!QTest::qWaitFor([&] {
            index = model->index(path);
            return index.isValid() && list->rootIndex() == index.parent();
        }))
        return false;
    list->scrollTo(index);
    const QPoint at = list->visualRect(index).center();
    QTest::mouseMove(list->viewport(), at);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    return true;
}

bool WriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage Stripes(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, (x / 16) % 2 ? qRgb(20, 60, 200) : qRgb(250, 220, 30));
    return picture;
}

// A dialog's title and the texts of its accepting and its rejecting button, as the user reads them.
QStringList DialogTexts(QDialog &dialog) {
    QStringList texts{dialog.windowTitle(), QString(), QString()};
    if (auto *box = dialog.findChild<QDialogButtonBox *>()) {
        for (QAbstractButton *button : box->buttons()) {
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole && button->isVisible())
                texts[1] = button->text();
            else if (box->buttonRole(button) == QDialogButtonBox::RejectRole && button->isVisible())
                texts[2] = button->text();
        }
    }
    return texts;
}

// Whether a message box (the error box, say) is on the screen.
bool MessageBoxShown() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(w) && w->isVisible())
            return true;
    return false;
}

// Closes a dialog with its rejecting button, as a user clicks it; false if it has none.
bool ClickReject(QDialog &dialog) {
    if (auto *box = dialog.findChild<QDialogButtonBox *>()) {
        for (QAbstractButton *button : box->buttons()) {
            if (box->buttonRole(button) == QDialogButtonBox::RejectRole && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton);
                return !dialog.isVisible();
            }
        }
    }
    return false;
}

// Every text of the program's window definitions, with the window class uic translates it in.
QList<QPair<QString, QString>> WindowDefinitionTexts() {
    QList<QPair<QString, QString>> texts;
    for (const char *unit : {"M_unit", "write", "board", "about"}) {
        QFile file(QStringLiteral(DORVIK_SOURCE_DIR "/resources/%1.ui").arg(QLatin1String(unit)));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QXmlStreamReader ui(&file);
        QString context;
        while (!ui.atEnd()) {
            if (ui.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (ui.name() == QLatin1String("class") && context.isEmpty())
                context = ui.readElementText();
            else if (ui.name() == QLatin1String("string"))
                texts.append({context, ui.readElementText()});
        }
        if (ui.hasError() || context.isEmpty())
            return {};
    }
    return texts;
}

QByteArray Encoded(const QImage &picture, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// Largest difference of the 16x16 block averages: robust against JPEG's loss, yet a missing
// shape or a shifted picture shows at once.
int BlockDistance(const QImage &a, const QImage &b) {
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int by = 0; by < a.height(); by += 16) {
        for (int bx = 0; bx < a.width(); bx += 16) {
            long sum[2][3] = {};
            for (int y = by; y < qMin(by + 16, a.height()); ++y) {
                for (int x = bx; x < qMin(bx + 16, a.width()); ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    sum[0][0] += qRed(p), sum[0][1] += qGreen(p), sum[0][2] += qBlue(p);
                    sum[1][0] += qRed(q), sum[1][1] += qGreen(q), sum[1][2] += qBlue(q);
                }
            }
            const long count = long(qMin(16, a.height() - by)) * qMin(16, a.width() - bx);
            for (int c = 0; c < 3; ++c)
                worst = qMax(worst, int(qAbs(sum[0][c] - sum[1][c]) / count));
        }
    }
    return worst;
}

} // namespace

class TestSavePictureDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramWindows> windows;
    QTemporaryDir folder;

    QString Path(const QString &name) const { return folder.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(folder.isValid());
        for (const QString &name : kFolderFiles)
            QVERIFY(WriteFile(Path(name), name.toUtf8()));
    }
    void init() { windows = std::make_unique<ProgramWindows>(); }
    void cleanup() { windows.reset(); }

    void firstOpening() {
        QStringList filters, comboItems;
        QString name = "unset", selected, suffix;
        bool confirms = true, native = true, pictureShown = true;
        Qt::WindowModality modality = Qt::NonModal;
        QWidget *owner = nullptr;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        AnswerChooser([&](PicturePreview &preview, QFileDialog &chooser) {
            filters = chooser.nameFilters();
            for (int i = 0; i < TypeBox(chooser)->count(); ++i)
                comboItems << TypeBox(chooser)->itemText(i);
            selected = chooser.selectedNameFilter();
            name = NameBox(chooser)->text();
            suffix = chooser.defaultSuffix();
            confirms = !chooser.testOption(QFileDialog::DontConfirmOverwrite);
            native = !chooser.testOption(QFileDialog::DontUseNativeDialog);
            modality = chooser.windowModality();
            owner = chooser.parentWidget();
            mode = chooser.acceptMode();
            pictureShown =
                preview.HasPicture() || preview.PictureText() != QStringLiteral("(None)");
            chooser.reject();
        });
        QVERIFY(!Form2->SavePictureDialog1->Execute());
        QCOMPARE(filters, kFilters);
        QCOMPARE(comboItems, kFilters);
        QCOMPARE(selected, kFilters.first());
        QCOMPARE(name, QString());
        QCOMPARE(suffix, QStringLiteral("jpg"));
        QVERIFY(!confirms);
        QVERIFY(!native);
        QCOMPARE(modality, Qt::ApplicationModal);
        QCOMPARE(owner, static_cast<QWidget *>(Form2));
        QCOMPARE(mode, QFileDialog::AcceptSave);
        QVERIFY(!pictureShown);
        QCOMPARE(Form2->SavePictureDialog1->FileName(), QString());
    }

    void listsFilesOfType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("All") << 0
                             << QStringList{"a.jpg", "b.jpeg", "c.bmp", "d.ico", "e.emf", "f.wmf"};
        QTest::newRow("JPEG Image File *.jpg") << 1 << QStringList{"a.jpg"};
        QTest::newRow("JPEG Image File *.jpeg") << 2 << QStringList{"b.jpeg"};
        QTest::newRow("Bitmaps") << 3 << QStringList{"c.bmp"};
        QTest::newRow("Icons") << 4 << QStringList{"d.ico"};
        QTest::newRow("Enhanced Metafiles") << 5 << QStringList{"e.emf"};
        QTest::newRow("Metafiles") << 6 << QStringList{"f.wmf"};
    }
    void listsFilesOfType() {
        QFETCH(int, type);
        QFETCH(QStringList, listed);
        bool answered = false;
        AnswerChooser([&](PicturePreview &, QFileDialog &chooser) {
            chooser.setDirectory(folder.path());
            // The first opening lists what "All" stands for.
            QTRY_COMPARE(ListedNames(chooser),
                         (QStringList{"a.jpg", "b.jpeg", "c.bmp", "d.ico", "e.emf", "f.wmf"}));
            // Away and back, so the entry is also chosen the way a user chooses it.
            ChooseType(chooser, type == 0 ? 1 : 0);
            QTRY_VERIFY(ListedNames(chooser) != listed);
            ChooseType(chooser, type);
            QTRY_COMPARE(ListedNames(chooser), listed);
            answered = true;
            chooser.reject();
        });
        Form1->SavePictureDialog1->Execute();
        QVERIFY(answered);
    }

    // Choosing a type gives a typed name that type's extension; "All" gives the first of its.
    void typeChangesExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("shown");
        QTest::newRow("jpg to Bitmaps") << "shot.jpg" << 3 << "shot.bmp";
        QTest::newRow("bmp to All") << "shot.bmp" << 0 << "shot.jpg";
        QTest::newRow("wmf to All") << "shot.wmf" << 0 << "shot.jpg";
        QTest::newRow("no extension to All") << "shot" << 0 << "shot";
        QTest::newRow("jpg to jpeg") << "shot.jpg" << 2 << "shot.jpeg";
    }
    void typeChangesExtension() {
        QFETCH(QString, typed);
        QFETCH(int, type);
        QFETCH(QString, shown);
        QString name;
        AnswerChooser([&](PicturePreview &, QFileDialog &chooser) {
            chooser.setDirectory(folder.path());
            ChooseType(chooser, type == 0 ? 1 : 0);
            QTest::keyClicks(NameBox(chooser), typed);
            ChooseType(chooser, type);
            name = NameBox(chooser)->text();
            chooser.reject();
        });
        Form1->SavePictureDialog1->Execute();
        QCOMPARE(name, shown);
    }

    void defaultExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no extension") << "shot"
                                      << "shot.jpg";
        QTest::newRow("jpg") << "shot.jpg"
                             << "shot.jpg";
        QTest::newRow("bmp keeps its name") << "shot.bmp"
                                            << "shot.bmp";
        QTest::newRow("any extension") << "notes.txt"
                                       << "notes.txt";
        QTest::newRow("existing file") << "c.bmp"
                                       << "c.bmp";
    }
    void defaultExtension() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        AnswerChooser([&](PicturePreview &, QFileDialog &chooser) {
            chooser.setDirectory(folder.path());
            TypeName(chooser, typed);
        });
        // An existing name is confirmed at once: no question is asked before replacing it.
        QVERIFY(Form3->SavePictureDialog1->Execute());
        QCOMPARE(Form3->SavePictureDialog1->FileName(), Path(saved));
    }

    // Each window keeps its own last confirmed name and type; a cancel changes neither.
    void remembersPerWindow() {
        QString name2, filter2, folder2, name3, filter3, filter4;
        // Form1: "Bitmaps" and a new name.
        AnswerChooser([&](PicturePreview &, QFileDialog &chooser) {
            chooser.setDirectory(folder.path());
            ChooseType(chooser, 3);
            TypeName(chooser, "first.bmp");
        });
        QVERIFY(Form1->SavePictureDialog1->Execute());
        QCOMPARE(Form1->SavePictureDialog1->FileName(), Path("first.bmp"));

        // Form2 has its own, still untouched dialog.
        AnswerChooser([&](PicturePreview &, QFileDialog &chooser) {
            name2 = NameBox(chooser)->text();
            filter2 = chooser.selectedNameFilter();
            chooser.reject();
        });
        QVERIFY(!Form2->SavePictureDialog1->Execute());
        QCOMPARE(name2, QString());
        QCOMPARE(filter2, kFilters[0]);

        // Form1 again: the remembered path and type; cancelled, so they stay.
        AnswerChooser([&](PicturePreview &, QFileDialog &chooser) {
            name3 = NameBox(chooser)->text();
            filter3 = chooser.selectedNameFilter();
            folder2 = chooser.directory().absolutePath();
            ChooseType(chooser, 2);
            chooser.reject();
        });
        QVERIFY(!Form1->SavePictureDialog1->Execute());
        QCOMPARE(name3, QStringLiteral("first.bmp"));
        QCOMPARE(filter3, kFilters[3]);
        QCOMPARE(folder2, QDir(folder.path()).absolutePath());

        // Confirming at once gives the same full path again, the type still the confirmed one.
        AnswerChooser([&](PicturePreview &, QFileDialog &chooser) {
            filter4 = chooser.selectedNameFilter();
            QTest::keyClick(NameBox(chooser), Qt::Key_Return);
        });
        QVERIFY(Form1->SavePictureDialog1->Execute());
        QCOMPARE(filter4, kFilters[3]);
        QCOMPARE(Form1->SavePictureDialog1->FileName(), Path("first.bmp"));
        QCOMPARE(Form2->SavePictureDialog1->FileName(), QString());
        QCOMPARE(Form3->SavePictureDialog1->FileName(), QString());
    }

    void preview_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size"); // empty: no picture
        const QImage wide = Stripes(640, 200), small = Stripes(48, 40);
        const QByteArray jpeg = EncodeJpeg(wide);
        QTest::newRow("JPEG") << "wide.jpg" << jpeg << wide.size();
        QTest::newRow("JPEG data named .bmp") << "capture.bmp" << jpeg << wide.size();
        QTest::newRow("small JPEG") << "small.jpg" << EncodeJpeg(small) << small.size();
        QTest::newRow("PNG") << "picture.png" << Encoded(wide, "PNG") << wide.size();
        QTest::newRow("BMP") << "picture.bmp" << Encoded(small, "BMP") << small.size();
        QTest::newRow("truncated JPEG shows its top")
            << "cut.jpg" << jpeg.left(jpeg.size() * 2 / 3) << wide.size();
        QByteArray corrupt = jpeg;
        for (qsizetype at = 20; at < corrupt.size(); at += 7)
            corrupt[at] = char(0xFF);
        QTest::newRow("corrupt JPEG") << "corrupt.jpg" << corrupt << QSize();
        QTest::newRow("text") << "notes.jpg" << QByteArray("not a picture\n") << QSize();
        QTest::newRow("empty file") << "empty.bmp" << QByteArray() << QSize();
    }
    void preview() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QTemporaryDir pictures;
        const QString path = pictures.filePath(name);
        QVERIFY(WriteFile(path, bytes));
        bool emptyAtFirst = false, hasPicture = false;
        QSize pictureSize, shownSize, paneSize;
        QString sizeText, pictureText;
        QImage shown;
        AnswerChooser([&](PicturePreview &preview, QFileDialog &chooser) {
            emptyAtFirst = !preview.HasPicture() && preview.SizeText().isEmpty() &&
                           preview.PictureText() == QStringLiteral("(None)");
            chooser.setDirectory(pictures.path());
            // A pattern typed as the name lists every file, as a user does to find a PNG.
            TypeName(chooser, "*");
            QVERIFY(ClickFile(chooser, path));
            QVERIFY(QTest::qWaitFor([&] { return !preview.Reading(); }));
            hasPicture = preview.HasPicture();
            pictureSize = preview.PictureSize();
            sizeText = preview.SizeText();
            pictureText = preview.PictureText();
            shownSize = preview.Shown().size();
            paneSize = preview.findChild<QWidget *>("picture")->contentsRect().size();
            shown = preview.Picture();
            chooser.reject();
        });
        Form1->SavePictureDialog1->Execute();
        QVERIFY(emptyAtFirst);
        QCOMPARE(hasPicture, size.isValid());
        if (!size.isValid()) {
            QCOMPARE(pictureText, QStringLiteral("(None)"));
            QCOMPARE(sizeText, QString());
            return;
        }
        QCOMPARE(pictureSize, size);
        QCOMPARE(sizeText, QString("%1 x %2").arg(size.width()).arg(size.height()));
        QCOMPARE(pictureText, QString());
        // Scaled to fit, proportions kept; a small picture keeps its own size.
        QVERIFY(shownSize.width() <= paneSize.width() && shownSize.height() <= paneSize.height());
        if (size.width() <= paneSize.width() && size.height() <= paneSize.height()) {
            QCOMPARE(shownSize, size);
        } else {
            QVERIFY(shownSize.width() == paneSize.width() ||
                    shownSize.height() == paneSize.height());
            QVERIFY(qAbs(double(shownSize.width()) / shownSize.height() -
                         double(size.width()) / size.height()) < 0.05);
        }
        // Whole files show their picture; the cut one its top part.
        const QImage original = Stripes(size.width(), size.height());
        const int rows = name == "cut.jpg" ? 64 : size.height();
        // Stripes differ by some 200 per channel; JPEG's smoothing of their edges stays far below.
        QCOMPARE(BlockDistance(shown.copy(0, 0, size.width(), rows),
                               original.copy(0, 0, size.width(), rows)) <= 12,
                 true);
    }

    // A picture shown in one opening is gone in the next, even when the remembered name is it.
    void eachOpeningStartsEmpty() {
        const QString path = Path("pane.jpg");
        QVERIFY(WriteFile(path, EncodeJpeg(Stripes(64, 64))));
        bool shownFirst = false, emptyAgain = false;
        AnswerChooser([&](PicturePreview &preview, QFileDialog &chooser) {
            chooser.setDirectory(folder.path());
            QVERIFY(ClickFile(chooser, path));
            QVERIFY(QTest::qWaitFor([&] { return !preview.Reading(); }));
            shownFirst = preview.HasPicture();
            QTest::keyClick(NameBox(chooser), Qt::Key_Return);
        });
        QVERIFY(Form1->SavePictureDialog1->Execute());
        QCOMPARE(Form1->SavePictureDialog1->FileName(), path);
        AnswerChooser([&](PicturePreview &preview, QFileDialog &chooser) {
            // Once the folder is read and the remembered name is in its box, with no picture
            // being read, nothing is left that could bring a picture into the pane.
            QVERIFY(QTest::qWaitFor([&] {
                return ListedNames(chooser).contains("pane.jpg") &&
                       NameBox(chooser)->text() == "pane.jpg" && !preview.Reading();
            }));
            emptyAgain = !preview.HasPicture() && preview.PictureText() == QStringLiteral("(None)");
            chooser.reject();
        });
        Form1->SavePictureDialog1->Execute();
        QVERIFY(shownFirst);
        QVERIFY(emptyAgain);
    }

    // A picture that takes long to read never stops the pane's window from answering, and a
    // selection made meanwhile wins: the slow picture never shows.
    void previewReadsAwayFromTheWindow() {
        QTemporaryDir dir;
        const QString big = dir.filePath("big.jpg"), small = dir.filePath("small.jpg");
        // Noise: the slowest kind of picture to read.
        QImage large(6000, 4000, QImage::Format_RGB32);
        QRandomGenerator noise(7);
        for (int y = 0; y < large.height(); ++y)
            noise.fillRange(reinterpret_cast<quint32 *>(large.scanLine(y)), large.width());
        QVERIFY(WriteFile(big, EncodeJpeg(large)));
        QVERIFY(WriteFile(small, EncodeJpeg(Stripes(48, 40))));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(LoadPicture(big).size(), large.size());
        const qint64 readingMs = clock.elapsed();

        PicturePreview preview;
        preview.resize(200, 220);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        // The longest the event loop goes unanswered while the big picture is read.
        qint64 longestGap = 0, last = 0;
        bool bigShown = false;
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestGap = qMax(longestGap, now - last);
            last = now;
            bigShown = bigShown || preview.PictureSize() == large.size();
        });
        clock.restart();
        preview.ShowFile(big);
        ticks.start();
        QVERIFY(QTest::qWaitFor([&] { return !preview.Reading(); }, 60000));
        QCOMPARE(preview.PictureSize(), large.size());
        QVERIFY2(longestGap < readingMs / 2,
                 qPrintable(QString("the window went %1 ms without an answer; reading takes %2 ms")
                                .arg(longestGap)
                                .arg(readingMs)));

        // The big picture again, then at once the small one: only the small one ever shows.
        preview.ShowFile(QString());
        bigShown = false;
        preview.ShowFile(big);
        preview.ShowFile(small);
        QVERIFY(QTest::qWaitFor([&] { return !preview.Reading(); }, 60000));
        QCOMPARE(preview.PictureSize(), QSize(48, 40));
        // Wait out the big reading, which nothing stops, and see that it is dropped.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(preview.PictureSize(), QSize(48, 40));
        QVERIFY(!bigShown);
    }

    // Broken files of every kind the pane may meet: it returns a picture or none, never crashes.
    // Under AddressSanitizer this also shows that nothing is read outside its buffers.
    void previewSurvivesBrokenFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        const QImage picture = Stripes(40, 24);
        QTest::newRow("JPEG named .bmp") << "x.bmp" << EncodeJpeg(picture);
        QTest::newRow("PNG") << "x.png" << Encoded(picture, "PNG");
        QTest::newRow("BMP") << "x.bmp" << Encoded(picture, "BMP");
        QTest::newRow("ICO") << "x.ico" << Encoded(picture, "ICO");
    }
    void previewSurvivesBrokenFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QVERIFY(!file.isEmpty());
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(WriteFile(path, file));
        QCOMPARE(LoadPicture(path).size(), QSize(40, 24));
        // Qt's readers describe every broken file on the console; thousands of lines say nothing.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
        auto talkAgain = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        int usable = 0, refused = 0;
        const auto check = [&](const QByteArray &bytes, const QString &what) {
            QVERIFY(WriteFile(path, bytes));
            const QImage picture = LoadPicture(path);
            if (picture.isNull()) {
                ++refused;
                return;
            }
            ++usable;
            QVERIFY2(!picture.size().isEmpty() && (picture.format() == QImage::Format_RGB32 ||
                                                   picture.format() == QImage::Format_ARGB32),
                     qPrintable(what));
        };
        for (qsizetype length = 0; length < file.size(); ++length)
            check(file.left(length), QString("cut at %1").arg(length));
        QRandomGenerator random(20240612);
        for (int mutant = 0; mutant < 800; ++mutant) {
            QByteArray broken = file;
            const int flips = 1 + int(random.bounded(6));
            for (int i = 0; i < flips; ++i)
                broken[random.bounded(qint64(broken.size()))] = char(random.bounded(256));
            check(broken, QString("mutant %1").arg(mutant));
        }
        QVERIFY(usable > 0);
        QVERIFY(refused > 0);
    }

    // Qt's own texts in the save dialog and the colour dialog are simplified Chinese whatever the
    // locale, with Qt's translation where Qt keeps it; without it they are Qt's English texts,
    // and nothing complains. The program's own texts and its file types are never translated.
    void qtTexts_data() {
        QTest::addColumn<QByteArray>("locale"); // LANG and LC_ALL
        QTest::addColumn<bool>("translation");  // Qt's translation in its place, or none at all
        QTest::addColumn<QStringList>("save");  // title, accepting button, rejecting button
        QTest::addColumn<QStringList>("colour");
        const QStringList chineseSave{"另存为", "保存(&S)", "取消"};
        const QStringList chineseColour{"选择颜色", "确定", "取消"};
        QTest::newRow("LANG=C") << QByteArray("C") << true << chineseSave << chineseColour;
        QTest::newRow("LANG=en_US.UTF-8")
            << QByteArray("en_US.UTF-8") << true << chineseSave << chineseColour;
        QTest::newRow("no translation, LANG=en_US.UTF-8")
            << QByteArray("en_US.UTF-8") << false << QStringList{"Save As", "&Save", "Cancel"}
            << QStringList{"Select Color", "OK", "Cancel"};
    }
    void qtTexts() {
        QFETCH(QByteArray, locale);
        QFETCH(bool, translation);
        QFETCH(QStringList, save);
        QFETCH(QStringList, colour);
        // A warning on the way (about a translation that did not load, say) is a failure.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        const char *const variables[] = {"LANG", "LC_ALL"};
        QList<std::optional<QByteArray>> before;
        for (const char *name : variables)
            before << (qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                       : std::nullopt);
        auto restore = qScopeGuard([&] {
            for (int i = 0; i < 2; ++i)
                before[i] ? qputenv(variables[i], *before[i]) : qunsetenv(variables[i]);
            QLocale::setDefault(QLocale::system());
            application::LoadQtTranslation();
        });
        for (const char *name : variables)
            qputenv(name, locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        QVERIFY(QLocale().language() != QLocale::Chinese);
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        QCOMPARE(application::LoadQtTranslation(translation ? QString() : empty.path()),
                 translation);
        // The windows take in the change before the dialogs open, as at the program's start: the
        // dialogs that open over them would otherwise take it in too, and retranslate the
        // accepting button to the plain "Save" of Qt's standard buttons.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);

        // No error box comes up on the way.
        bool boxShown = MessageBoxShown();
        QStringList saveShown, filters, types;
        AnswerChooser([&](PicturePreview &, QFileDialog &chooser) {
            boxShown = boxShown || MessageBoxShown();
            saveShown = DialogTexts(chooser);
            filters = chooser.nameFilters();
            for (int i = 0; i < TypeBox(chooser)->count(); ++i)
                types << TypeBox(chooser)->itemText(i);
            QVERIFY(ClickReject(chooser));
        });
        QVERIFY(!Form2->SavePictureDialog1->Execute());
        QCOMPARE(saveShown, save);
        QCOMPARE(filters, kFilters);
        QCOMPARE(types, kFilters);

        QStringList colourShown;
        QTimer::singleShot(0, [&] {
            QColorDialog *chooser = nullptr;
            // A failed check still closes the chooser, so a broken test ends.
            auto close = qScopeGuard([&chooser] {
                if (chooser && chooser->isVisible())
                    chooser->reject();
            });
            QVERIFY(QTest::qWaitFor([] { return OpenDialog<QColorDialog>() != nullptr; }));
            chooser = OpenDialog<QColorDialog>();
            QVERIFY(QTest::qWaitForWindowExposed(chooser));
            boxShown = boxShown || MessageBoxShown();
            colourShown = DialogTexts(*chooser);
            QVERIFY(ClickReject(*chooser));
        });
        QVERIFY(!Form2->LCD->Execute());
        QCOMPARE(colourShown, colour);

        QVERIFY(!boxShown);
        // What the window definitions say stays as it is written, translation or not.
        const QList<QPair<QString, QString>> texts = WindowDefinitionTexts();
        QVERIFY(texts.size() > 20);
        for (const auto &[context, text] : texts)
            QCOMPARE(QCoreApplication::translate(qPrintable(context), qPrintable(text)), text);
    }

    // The capture button from the click to the file on disk or the error box, and the program
    // carries on in its mode afterwards.
    void captureButton_data() {
        QTest::addColumn<QString>("name"); // relative to a fresh folder; empty: cancel
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QString>("reason"); // empty: saved
        QTest::newRow("new file") << "shot.jpg" << QByteArray() << QString();
        QTest::newRow("existing file replaced")
            << "shot.bmp" << QByteArray("old bitmap") << QString();
        QTest::newRow("missing folder")
            << "missing/shot.jpg" << QByteArray() << "No such file or directory";
        QTest::newRow("cancel") << QString() << QByteArray() << QString();
    }
    void captureButton() {
        QFETCH(QString, name);
        QFETCH(QByteArray, existing);
        QFETCH(QString, reason);
        QTemporaryDir target;
        const QString path = name.isEmpty() ? QString() : target.filePath(name);
        if (!existing.isEmpty())
            QVERIFY(WriteFile(path, existing));
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        auto *button = Form1->findChild<SpeedButton *>("SpeedButton6");
        QVERIFY(button);

        const QPoint at = button->rect().center();
        QTest::mouseMove(button, at);

        QString message, caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool boxShown = false;
        AnswerChooser([&](PicturePreview &, QFileDialog &chooser) {
            if (path.isEmpty()) {
                chooser.reject();
                return;
            }
            TypeName(chooser, path);
            if (reason.isEmpty())
                return;
            // The error box comes after the chooser closed, inside the same click.
            QTimer::singleShot(0, [&] {
                QMessageBox *box = nullptr;
                (void)QTest::qWaitFor([&] {
                    box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                    return box != nullptr;
                });
                if (!box)
                    return;
                boxShown = true;
                message = box->text();
                caption = box->windowTitle();
                icon = box->icon();
                box->accept();
            });
        });
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
        QVERIFY(OpenDialog<QFileDialog>() == nullptr);

        if (!reason.isEmpty()) {
            QVERIFY(boxShown);
            QCOMPARE(message, QString("Cannot create file \"%1\". %2.").arg(path, reason));
            QCOMPARE(caption, application::Title());
            QCOMPARE(icon, QMessageBox::Critical);
            QVERIFY(!QFileInfo::exists(path));
            QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
        } else if (path.isEmpty()) {
            QCOMPARE(QDir(target.path())
                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
        } else {
            const QImage saved = DecodeJpeg(ReadFile(path));
            QScreen *screen = QGuiApplication::primaryScreen();
            QCOMPARE(saved.size(), screen->geometry().size() * screen->devicePixelRatio());
            QCOMPARE(QDir(target.path())
                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{name});
        }
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        // Still in toolbar mode: the toolbar window shown, nothing else of the program.
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form2->isVisible() && !Form3->isVisible());
        Form1->Hide();
    }
};

DORVIK_TEST_MAIN(TestSavePictureDialog)
#include "tst_save_picture_dialog.moc"
