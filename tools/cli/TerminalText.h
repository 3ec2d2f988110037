#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Text for people on a terminal: printable, measured in terminal columns, laid out in tables that
// fit the width, coloured only where colours are wanted.

// Tables are laid out to fit this many columns.
constexpr size_t cTableWidth = 100;

enum class TTextColour { None, Bold, Red, Green, Yellow };

// True when output to aStream may carry colours: it is a terminal and NO_COLOR is not set (an
// empty NO_COLOR counts as not set).
bool ColoursWanted(std::FILE* aStream);
// aText between the escape sequences of the colour, or unchanged without colours.
std::string Coloured(std::string_view aText, TTextColour aColour, bool aColours);

// The text with every control character (line breaks, tabs, escapes) turned into a space, so that
// a text from a record can neither break a line nor drive the terminal.
std::string PrintableText(std::string_view aText);
// Width of a printable UTF-8 text in terminal columns.
size_t TextWidth(std::string_view aText);
// The text cut to at most aWidth columns, ending in "…" when it was cut.
std::string CutToWidth(std::string_view aText, size_t aWidth);

// A table with a title line; columns two spaces apart.
class TTextTable {
 public:
  struct TColumn {
    std::string Title;
    bool Shrinks = false;  // cut to make the table fit
    bool AlignRight = false;
  };
  struct TCell {
    std::string Text;
    TTextColour Colour = TTextColour::None;
  };

  explicit TTextTable(std::vector<TColumn> aColumns) : fColumns(std::move(aColumns)) {}

  // One cell per column; texts are made printable.
  void AddRow(std::vector<TCell> aCells);
  bool Empty() const { return fRows.empty(); }

  // The title line and the rows, at most aWidth columns wide: while the table is wider, the
  // widest shrinking column gives up a column, down to the width of its title.
  std::string Render(size_t aWidth, bool aColours) const;

 private:
  std::vector<size_t> ColumnWidths(size_t aWidth) const;

  std::vector<TColumn> fColumns;
  std::vector<std::vector<TCell>> fRows;
};
