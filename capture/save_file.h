// Writes finished picture files so that a failed save never damages what was there before.
#pragma once

#include <QByteArray>
#include <QString>

// Creates or replaces fileName with bytes through a temporary file in the same folder; the
// target changes only once every byte is on disk, and the folder is synced after the rename, so
// that a crash after a save that returned finds the new picture under its name. A symbolic link is
// written through and stays a link; a replaced file keeps its permissions. A read-only file is
// refused, even for root. Throws Error("Cannot create file \"<absolute path>\". <system reason>").
void SavePicture(const QString &fileName, const QByteArray &bytes);
