#pragma once

#include <QIcon>
#include <QPixmap>
#include <string>

// The pictures of the recorder models, drawn as vector images: 200 x 200 pixels, 229 x 200 for
// the wider RX.14. A picture is named after its model name with "." replaced by "_".

bool HasRecorderPicture(const std::string& aPictureName);
// A null pixmap when there is no picture of that name.
QPixmap RecorderPicture(const std::string& aPictureName);

// The program's icon: a recorder's heartbeat trace on a rounded tile.
QIcon AppIcon();
