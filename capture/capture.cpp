#include "capture/capture.h"

#include "capture/jpeg.h"
#include "capture/save_file.h"
#include "capture/save_picture_dialog.h"
#include "platform/platform.h"

SavePictureDialog *NewSavePictureDialog(QWidget *owner) {
    return new SavePictureDialog(owner);
}

void CaptureScreen(SavePictureDialog &dialog) {
    // Taken inside the click, before the dialog covers anything.
    const QImage picture = ThePlatform().GrabDesktop();
    if (!dialog.Execute())
        return;
    // Encoded before the file system is touched, so a failure leaves any old file as it was.
    const QByteArray bytes = EncodeJpeg(picture);
    SavePicture(dialog.FileName(), bytes);
}
