#include "capture/save_picture_dialog.h"

#include "capture/picture_preview.h"
#include "toolkit/application.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

// The picture types the save dialog has always offered, newest first. Only JPEG is ever
// written, whatever is chosen.
struct FileType {
    const char *description;
    const char *pattern;
};
constexpr FileType kTypes[] = {
    {"JPEG Image File", "*.jpg"}, {"JPEG Image File", "*.jpeg"},   {"Bitmaps", "*.bmp"},
    {"Icons", "*.ico"},           {"Enhanced Metafiles", "*.emf"}, {"Metafiles", "*.wmf"},
};
const char *const kAll = "All";
const char *const kDefaultSuffix = "jpg";

} // namespace

SavePictureDialog::SavePictureDialog(QWidget *owner) : QObject(owner), owner_(owner) {
}

QStringList SavePictureDialog::Filters() {
    QStringList patterns;
    for (const FileType &type : kTypes)
        patterns << QLatin1String(type.pattern);
    QStringList filters{QStringLiteral("%1 (%2)").arg(QLatin1String(kAll), patterns.join(u';'))};
    for (const FileType &type : kTypes)
        filters << QStringLiteral("%1 (%2)").arg(QLatin1String(type.description),
                                                 QLatin1String(type.pattern));
    return filters;
}

QStringList SavePictureDialog::Patterns(const QString &filter) {
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = inParentheses.match(filter);
    if (!match.hasMatch())
        return {};
    return match.captured(1).split(QRegularExpression(QStringLiteral("[; ]")), Qt::SkipEmptyParts);
}

// Qt reads "*.jpg;*.jpeg;..." as one pattern that matches nothing, and in a save dialog it also
// gives the name the extension after the last dot of that pattern. The list gets the patterns
// one by one, and a name typed with an extension gets the first pattern's, as for any other type.
void SavePictureDialog::UseFilter(QFileDialog &chooser, const QString &filter, bool fromUser) {
    const QStringList patterns = Patterns(filter);
    if (patterns.size() < 2)
        return;
    if (auto *model = chooser.findChild<QFileSystemModel *>())
        model->setNameFilters(patterns);
    auto *name = chooser.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    const QString suffix = QFileInfo(patterns.constFirst()).suffix();
    if (!fromUser || !name || suffix.isEmpty())
        return;
    QString text = name->text();
    const QString oldSuffix = QFileInfo(text).suffix();
    if (oldSuffix.isEmpty())
        return;
    text.replace(text.size() - oldSuffix.size(), oldSuffix.size(), suffix);
    name->setText(text);
}

bool SavePictureDialog::Execute() {
    QFileDialog chooser(owner_);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    // Replacing an existing file is what a capture is for; nobody is asked.
    chooser.setOption(QFileDialog::DontConfirmOverwrite);
    chooser.setDefaultSuffix(QLatin1String(kDefaultSuffix));
    chooser.setWindowModality(Qt::ApplicationModal);
    chooser.setNameFilters(Filters());

    // A fresh pane on every opening; it shows what the user points at in the list.
    auto *preview = new PicturePreview(&chooser);
    if (auto *grid = qobject_cast<QGridLayout *>(chooser.layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(&chooser, &QFileDialog::currentChanged, preview, &PicturePreview::ShowFile);
    connect(&chooser, &QFileDialog::filterSelected, &chooser,
            [this, &chooser](const QString &filter) { UseFilter(chooser, filter, true); });

    // The type first: in a save dialog choosing a type rewrites the name's extension.
    const QString filter = filter_.isEmpty() ? Filters().constFirst() : filter_;
    chooser.selectNameFilter(filter);
    UseFilter(chooser, filter, false);
    if (!fileName_.isEmpty())
        chooser.selectFile(fileName_);

    application::OnPrimary(&chooser);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return false;
    fileName_ = QFileInfo(chooser.selectedFiles().constFirst()).absoluteFilePath();
    filter_ = chooser.selectedNameFilter();
    return true;
}
