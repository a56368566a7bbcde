// The full-screen capture: a picture of every monitor, in the rectangle that bounds them all
// (black where no monitor shows), taken at the click; a file name asked in the window's save
// dialog; the picture written there as a JPEG file.
#pragma once

class QWidget;
class SavePictureDialog;

SavePictureDialog *NewSavePictureDialog(QWidget *owner);
void CaptureScreen(SavePictureDialog &dialog);
