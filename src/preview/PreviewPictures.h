#pragma once

#include <QPixmap>

// The pictures of the signal view's buttons, drawn at the screen's pixel density.

// A small triangle pointing up, down, left or right, for the step buttons of the scale panels
// and the page buttons of the lead-set selector.
QPixmap StepPicture(Qt::ArrowType aDirection, const QSize& aSize);
// An arrow button of the view: one chevron for a second, two for a screen; pressed, it is darker.
QPixmap ArrowPicture(bool aForward, bool aWholeScreen, bool aPressed);
// The measure buttons: a vertical ruler (amplitude) or a horizontal one (time).
QPixmap MeasurePicture(bool aAmplitude);
QPixmap ClearMeasuresPicture();
QPixmap PolarityPicture();
QPixmap ElCntrlPicture();
// The filter toggles, with their short labels.
QPixmap FilterPicture(const QString& aLabel);
// A toolbar button's picture: the icon on a rounded face, lit when the button is down.
QPixmap ButtonPicture(const QPixmap& aIcon, const QSize& aSize, bool aDown);
// The strip that shows or hides the heart-rate trend: a chevron pointing where the trend goes.
QPixmap TrendTogglePicture(bool aTrendShown);
