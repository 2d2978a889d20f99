// Drawing a form as character cells, and the escape sequences that put the picture on a
// terminal.
//
// One cell stands for 6 x 16 pixels of the form (6 is the dialog font's character width, so a
// label of n characters is n cells wide). A control covers the cells from its left (top) edge
// to its right (bottom) edge, both rounded down, so neighbours never overlap; edit boxes and
// buttons take one row. The form is a frame with its caption in the top edge; a group box is a
// frame with its caption; a panel draws only what it holds; a bevel is a line or a frame. Edit
// boxes show their text (or the password character for each character) on a field of "_",
// scrolled to keep the caret in view; buttons show "[ caption ]", bold when default, reversed
// when focused; whatever the user cannot reach is dim.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class TDialogForm;

inline constexpr int kCellWidth = 6;
inline constexpr int kCellHeight = 16;

enum : std::uint8_t { kCellBold = 1, kCellDim = 2, kCellReverse = 4 };

class TTextCanvas {
 public:
  TTextCanvas(int Rows, int Cols);
  int Rows() const { return FRows; }
  int Cols() const { return FCols; }
  // Writes Text one character per cell from (Row, Col), at most MaxCells cells, clipped to the
  // canvas.
  void Write(int Row, int Col, std::string_view Text, std::uint8_t Attr = 0, int MaxCells = INT_MAX);
  // The characters of a row.
  std::string Line(int Row) const;
  std::uint8_t Attr(int Row, int Col) const;
  const std::string& Glyph(int Row, int Col) const;

 private:
  int FRows;
  int FCols;
  std::vector<std::string> FGlyphs;
  std::vector<std::uint8_t> FAttrs;
};

struct TFormPicture {
  TTextCanvas Canvas;
  // Where the terminal's cursor goes (the caret of the focused edit box); -1: hidden.
  int CursorRow = -1;
  int CursorCol = -1;
};

TFormPicture DrawForm(const TDialogForm& Form);

// Clears the screen and shows Picture with its top-left corner at (Row, Col), counted from 0.
std::string PaintSequence(const TFormPicture& Picture, int Row, int Col);

}  // namespace host
