/*
 * Turns resource texts into Qt strings, fills their "%s" and "%d" placeholders left to right, and
 * writes decimals in the user's locale with trailing zeros trimmed.
 */
#include "platform/qt/QtText.h"

#include <QLocale>
#include <QRegularExpression>

#include "localization/yConsts.h"

QString RsText(int aId) {
  return QString::fromStdString(ResStr(aId));
}

QString RsFormat(int aId, std::initializer_list<QString> aArgs) {
  static const QRegularExpression placeholder("%[sd]");
  QString text = RsText(aId);
  qsizetype from = 0;
  for (const QString& arg : aArgs) {
    const QRegularExpressionMatch match = placeholder.match(text, from);
    if (!match.hasMatch()) break;
    text.replace(match.capturedStart(), match.capturedLength(), arg);
    // The search resumes after the inserted argument, so a placeholder inside an argument is never
    // replaced; arguments beyond the last placeholder are ignored.
    from = match.capturedStart() + arg.size();
  }
  return text;
}

QString DecimalText(double aValue, int aDecimals) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  QString text = locale.toString(aValue, 'f', aDecimals);
  const QString separator = locale.decimalPoint();
  if (aDecimals > 0 && text.contains(separator)) {
    while (text.endsWith('0')) text.chop(1);
    // For example, 160.00 becomes "160." and then "160", while 2.50 becomes "2.5".
    if (text.endsWith(separator)) text.chop(separator.size());
  }
  // For example, -0.001 with two decimals gives "-0.00", which is trimmed to "-0" and shown as
  // "0".
  return text == "-0" ? QString("0") : text;
}
