/*
 * Prepares text for a terminal. It replaces control characters with spaces, measures text in
 * terminal columns through libunistring's code-point widths, cuts text to a width with a trailing
 * ellipsis, and wraps text in ANSI escape sequences when colours are wanted. TTextTable stores
 * rows already made printable. Render first asks ColumnWidths for one width per column: the widest
 * of the title and the cells, shrunk one column at a time while the table is too wide. It then
 * cuts, pads and colours each cell, with a bold title line first.
 */
#include "TerminalText.h"

#include <unistd.h>
#include <unistr.h>
#include <uniwidth.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace {

constexpr std::string_view kEllipsis = "…";
constexpr std::string_view kColumnGap = "  ";

// Walks a UTF-8 text code point by code point; invalid bytes read as U+FFFD, one byte each.
template <typename Visit>
void ForEachCodePoint(std::string_view aText, Visit aVisit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(aText.data());
  for (size_t at = 0; at < aText.size();) {
    ucs4_t c = 0;
    const int length = u8_mbtouc(&c, bytes + at, aText.size() - at);
    // The visitor gets both the code point and the original bytes it was decoded from, so callers
    // can copy text through byte for byte.
    aVisit(c, aText.substr(at, static_cast<size_t>(length)));
    at += static_cast<size_t>(length);
  }
}

size_t CodePointWidth(ucs4_t aCodePoint) {
  const int width = uc_width(aCodePoint, "UTF-8");
  // uc_width gives -1 for non-printable code points; those count as zero columns, as combining
  // marks do.
  return width > 0 ? static_cast<size_t>(width) : 0;
}

const char* EscapeOf(TTextColour aColour) {
  switch (aColour) {
    case TTextColour::Bold:
      return "\033[1m";
    case TTextColour::Red:
      return "\033[31m";
    case TTextColour::Green:
      return "\033[32m";
    case TTextColour::Yellow:
      return "\033[33m";
    case TTextColour::None:
      break;
  }
  return "";
}

}  // namespace

bool ColoursWanted(std::FILE* aStream) {
  const char* noColour = std::getenv("NO_COLOR");
  // An empty NO_COLOR is treated as unset; any non-empty value turns colours off, even on a
  // terminal.
  if (noColour != nullptr && *noColour != '\0') return false;
  return isatty(fileno(aStream)) != 0;
}

std::string Coloured(std::string_view aText, TTextColour aColour, bool aColours) {
  // Empty text gets no escape pair, so a coloured empty cell adds no invisible bytes.
  if (!aColours || aColour == TTextColour::None || aText.empty()) return std::string(aText);
  return EscapeOf(aColour) + std::string(aText) + "\033[0m";
}

std::string PrintableText(std::string_view aText) {
  std::string result;
  result.reserve(aText.size());
  ForEachCodePoint(aText, [&](ucs4_t c, std::string_view bytes) {
    // C0 controls, DEL and the C1 range 0x80..0x9F each become one space, so the byte length can
    // shrink but never grows per code point.
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    result += control ? std::string_view(" ") : bytes;
  });
  return result;
}

size_t TextWidth(std::string_view aText) {
  size_t width = 0;
  ForEachCodePoint(aText, [&](ucs4_t c, std::string_view) { width += CodePointWidth(c); });
  return width;
}

std::string CutToWidth(std::string_view aText, size_t aWidth) {
  if (TextWidth(aText) <= aWidth) return std::string(aText);
  // A zero width gives an empty string without an ellipsis; returning here also keeps aWidth - 1
  // below from wrapping around.
  if (aWidth == 0) return {};
  std::string result;
  size_t width = 0;
  bool full = false;
  ForEachCodePoint(aText, [&](ucs4_t c, std::string_view bytes) {
    // ForEachCodePoint cannot stop early, so once the text is full the remaining code points are
    // skipped. For example, "abcdef" cut to 4 gives "abc…", and "ab中d" cut to 3 gives "ab…"
    // because the 2-column character would reach column 4.
    if (full) return;
    const size_t next = width + CodePointWidth(c);
    // One column stays free for the ellipsis.
    if (next > aWidth - 1) {
      full = true;
      return;
    }
    result += bytes;
    width = next;
  });
  return result + std::string(kEllipsis);
}

void TTextTable::AddRow(std::vector<TCell> aCells) {
  // Missing cells are padded with empty ones and extra cells dropped, so every row has exactly one
  // cell per column, which ColumnWidths and Render index by.
  aCells.resize(fColumns.size());
  for (TCell& cell : aCells) cell.Text = PrintableText(cell.Text);
  fRows.push_back(std::move(aCells));
}

std::vector<size_t> TTextTable::ColumnWidths(size_t aWidth) const {
  std::vector<size_t> widths;
  std::vector<size_t> least;
  for (const TColumn& column : fColumns) {
    widths.push_back(TextWidth(column.Title));
    // A column never shrinks below the width of its title.
    least.push_back(widths.back());
  }
  for (const auto& row : fRows)
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], TextWidth(row[i].Text));

  // Columns are separated by two-space gaps. For example, three columns of 10, 40 and 60 need 110
  // + 4 = 114 columns, so at width 100 fourteen single-column cuts are made.
  const size_t gaps = widths.empty() ? 0 : kColumnGap.size() * (widths.size() - 1);
  size_t total = std::accumulate(widths.begin(), widths.end(), gaps);
  while (total > aWidth) {
    size_t widest = widths.size();
    // The widest shrinkable column still above its title width is picked; on a tie the first of
    // them wins, because the comparison is strict.
    for (size_t i = 0; i < widths.size(); ++i)
      if (fColumns[i].Shrinks && widths[i] > least[i] &&
          (widest == widths.size() || widths[i] > widths[widest]))
        widest = i;
    // When no column can shrink further, the table is left wider than aWidth.
    if (widest == widths.size()) break;
    --widths[widest];
    --total;
  }
  return widths;
}

std::string TTextTable::Render(size_t aWidth, bool aColours) const {
  const std::vector<size_t> widths = ColumnWidths(aWidth);
  std::string out;
  const auto appendLine = [&](const std::vector<TCell>& aCells) {
    std::string line;
    for (size_t i = 0; i < aCells.size(); ++i) {
      // Titles pass through the cut too, but they are never cut because no width falls below its
      // title.
      const std::string text = CutToWidth(aCells[i].Text, widths[i]);
      const std::string padding(widths[i] - TextWidth(text), ' ');
      if (i > 0) line += kColumnGap;
      if (fColumns[i].AlignRight) line += padding;
      line += Coloured(text, aCells[i].Colour, aColours);
      if (!fColumns[i].AlignRight) line += padding;
    }
    // Trailing padding is trimmed. A line made only of spaces is erased entirely, because npos + 1
    // wraps to 0.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  };
  std::vector<TCell> titles;
  for (const TColumn& column : fColumns) titles.push_back({column.Title, TTextColour::Bold});
  appendLine(titles);
  for (const auto& row : fRows) appendLine(row);
  return out;
}
