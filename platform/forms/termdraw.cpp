/*
 * Turns a dialog form into a grid of character cells, and that grid into terminal escape output.
 * DrawForm sizes a TTextCanvas from the form's client area plus a one-cell border, frames it with
 * the caption, and lets Painter walk the control tree recursively. Painter converts each control's
 * pixel rectangle into cells and draws it according to its type. The resulting TFormPicture also
 * records where the caret of the focused edit box is. PaintSequence then writes the canvas row by
 * row, emits an attribute only where it changes, and places the visible cursor last.
 */
#include "platform/forms/termdraw.h"

#include <algorithm>

#include "platform/forms/form.h"
#include "platform/rtl/strings.h"

namespace host {

// ---- TTextCanvas -----------------------------------------------------------------------------

TTextCanvas::TTextCanvas(int Rows, int Cols)
    : FRows(std::max(Rows, 0)),
      FCols(std::max(Cols, 0)),
      FGlyphs(static_cast<std::size_t>(FRows * FCols), " "),
      FAttrs(static_cast<std::size_t>(FRows * FCols), 0) {}

// Each UTF-8 character takes one cell. Cells left of column 0 are skipped but still count against
// MaxCells, and writing stops at the right edge or after MaxCells cells. A row outside the canvas
// writes nothing.
void TTextCanvas::Write(int Row, int Col, std::string_view Text, std::uint8_t Attr, int MaxCells) {
  if (Row < 0 || Row >= FRows) return;
  int cells = 0;
  for (std::size_t i = 0; i < Text.size() && cells < MaxCells; ++cells) {
    const std::size_t n = Utf8CharLength(Text, i);
    const int col = Col + cells;
    if (col >= FCols) break;
    if (col >= 0) {
      const auto at = static_cast<std::size_t>(Row * FCols + col);
      FGlyphs[at] = std::string(Text.substr(i, n));
      FAttrs[at] = Attr;
    }
    i += n;
  }
}

// Joins the glyph strings of the row's cells, so the result is counted in bytes, with one
// character per cell.
std::string TTextCanvas::Line(int Row) const {
  std::string line;
  for (int col = 0; col < FCols; ++col) line += Glyph(Row, col);
  return line;
}

// Cells are stored row by row: cell (Row, Col) is at Row * Cols + Col.
std::uint8_t TTextCanvas::Attr(int Row, int Col) const { return FAttrs[static_cast<std::size_t>(Row * FCols + Col)]; }

const std::string& TTextCanvas::Glyph(int Row, int Col) const {
  return FGlyphs[static_cast<std::size_t>(Row * FCols + Col)];
}

// ---- Drawing ---------------------------------------------------------------------------------

namespace {

// Cells a span of pixels covers: from its start to its end, both rounded down; at least one.
int Span(int Start, int Length, int Cell) { return std::max(1, (Start + Length) / Cell - Start / Cell); }

// Draws a box of "+", "-" and "|" covering Rows x Cols cells; a box smaller than 2 x 2 draws
// nothing. A title is cut to Cols - 6 characters, padded with a space on each side and centred in
// the top edge: Cols 20 and "Open" put " Open " at Col + 7.
void Frame(TTextCanvas& Canvas, int Row, int Col, int Rows, int Cols, const std::string& Title, std::uint8_t Attr) {
  if (Rows < 2 || Cols < 2) return;
  const std::string edge = "+" + std::string(static_cast<std::size_t>(Cols - 2), '-') + "+";
  Canvas.Write(Row, Col, edge, Attr);
  Canvas.Write(Row + Rows - 1, Col, edge, Attr);
  for (int r = Row + 1; r < Row + Rows - 1; ++r) {
    Canvas.Write(r, Col, "|", Attr);
    Canvas.Write(r, Col + Cols - 1, "|", Attr);
  }
  if (Title.empty() || Cols < 6) return;
  const std::string shown = " " + Utf8Copy(Title, 0, static_cast<std::size_t>(Cols - 6)) + " ";
  const int width = static_cast<int>(Utf8Length(shown));
  Canvas.Write(Row, Col + (Cols - width) / 2, shown, Attr);
}

// Holds the form and the picture being filled. Children and Control call each other down the
// control tree, carrying pixel offsets relative to the form's client area.
class Painter {
 public:
  Painter(const TDialogForm& Form, TFormPicture& Picture) : FForm(Form), FPicture(Picture) {}

  // Draws the controls of Parent, whose client area starts at pixel (X, Y) of the form's.
  void Children(const TControlParent& Parent, int X, int Y) {
    for (int i = 0; i < Parent.ControlCount(); ++i) {
      const TControl* control = Parent.Controls(i);
      if (control->Visible()) Control(*control, X + control->Left(), Y + control->Top());
    }
  }

 private:
  void Control(const TControl& Control, int X, int Y) {
    // Row and column 1 skip the form's frame. A control at X 10 with width 20 has edges that round
    // down to cells 1 and 5, so it spans 4 columns, starting at column 2.
    const int row = 1 + Y / kCellHeight;
    const int col = 1 + X / kCellWidth;
    const int rows = Span(Y, Control.Height(), kCellHeight);
    const int cols = Span(X, Control.Width(), kCellWidth);
    // A control the user cannot reach is drawn dim; a dim attribute also keeps a default button
    // from turning bold.
    const std::uint8_t dim = Control.Reachable() ? 0 : kCellDim;
    TTextCanvas& canvas = FPicture.Canvas;
    // The first matching type wins; a panel matches none of them and draws only its children.
    if (const auto* edit = dynamic_cast<const TEdit*>(&Control)) {
      Edit(*edit, row, col, cols, dim);
    } else if (const auto* button = dynamic_cast<const TButton*>(&Control)) {
      Button(*button, row, col, cols, dim);
    } else if (const auto* label = dynamic_cast<const TLabel*>(&Control)) {
      // A label is cut to its own width in cells so it does not run over its neighbours.
      canvas.Write(row, col, StripAccelerator(label->Caption()), dim, label->Width() / kCellWidth);
    } else if (const auto* bevel = dynamic_cast<const TBevel*>(&Control)) {
      Bevel(*bevel, row, col, rows, cols, dim);
    } else if (dynamic_cast<const TGroupBox*>(&Control) != nullptr) {
      // A group box is framed with at least two rows, even when its height covers only one.
      Frame(canvas, row, col, std::max(rows, 2), cols, StripAccelerator(Control.Caption()), dim);
    }
    // Any container recurses with its own pixel origin, so the children of a group box are placed
    // relative to it.
    if (const auto* parent = dynamic_cast<const TControlParent*>(&Control)) Children(*parent, X, Y);
  }

  void Edit(const TEdit& Edit, int Row, int Col, int Cols, std::uint8_t Attr) {
    const std::string shown = Edit.DisplayText();
    const std::size_t caret = Edit.SelStart();
    const auto width = static_cast<std::size_t>(Cols);
    // Keep the caret in the field, with room for it after the last character.
    const std::size_t first = caret >= width ? caret - width + 1 : 0;
    // With width 10 and caret 12, first is 3 and the cursor lands at Col + 9, the last cell. The
    // rest of the field is filled with "_".
    std::string field = Utf8Copy(shown, first, width);
    field.append(width - Utf8Length(field), '_');
    FPicture.Canvas.Write(Row, Col, field, Attr);
    // Only the focused edit box places the terminal cursor; otherwise the cursor stays hidden.
    if (FForm.ActiveControl() == &Edit) {
      FPicture.CursorRow = Row;
      FPicture.CursorCol = Col + static_cast<int>(caret - first);
    }
  }

  void Button(const TButton& Button, int Row, int Col, int Cols, std::uint8_t Attr) {
    std::uint8_t attr = Attr;
    // Bold applies only when the button is not dim.
    if (Attr == 0 && Button.Default()) attr |= kCellBold;
    if (FForm.ActiveControl() == &Button) attr |= kCellReverse;
    const int inner = std::max(Cols - 2, 0);
    const std::string caption = Utf8Copy(StripAccelerator(Button.Caption()), 0, static_cast<std::size_t>(inner));
    const int length = static_cast<int>(Utf8Length(caption));
    // The caption is centred, with any odd space going after it: 13 columns leave 11 inside, and
    // "OK" gets 4 spaces before it and 5 after.
    const int before = (inner - length) / 2;
    std::string face = "[";
    face.append(static_cast<std::size_t>(before), ' ');
    face += caption;
    face.append(static_cast<std::size_t>(inner - length - before), ' ');
    face += "]";
    FPicture.Canvas.Write(Row, Col, face, attr);
  }

  // Lines use "-" or "|". A box or frame shorter than two rows falls back to a single line, and a
  // spacer draws nothing.
  void Bevel(const TBevel& Bevel, int Row, int Col, int Rows, int Cols, std::uint8_t Attr) {
    TTextCanvas& canvas = FPicture.Canvas;
    const std::string line(static_cast<std::size_t>(Cols), '-');
    switch (Bevel.Shape()) {
      case bsTopLine: canvas.Write(Row, Col, line, Attr); break;
      case bsBottomLine: canvas.Write(Row + Rows - 1, Col, line, Attr); break;
      case bsLeftLine:
      case bsRightLine: {
        const int col = Bevel.Shape() == bsLeftLine ? Col : Col + Cols - 1;
        for (int r = Row; r < Row + Rows; ++r) canvas.Write(r, col, "|", Attr);
        break;
      }
      case bsBox:
      case bsFrame:
        if (Rows >= 2) Frame(canvas, Row, Col, Rows, Cols, {}, Attr);
        else canvas.Write(Row, Col, line, Attr);
        break;
      case bsSpacer: break;
    }
  }

  const TDialogForm& FForm;
  TFormPicture& FPicture;
};

void AppendNumber(std::string& Out, int Value) { Out += std::to_string(Value); }

// Cursor-position sequence; the terminal counts rows and columns from 1, so both are raised by
// one.
void MoveTo(std::string& Out, int Row, int Col) {
  Out += "\x1b[";
  AppendNumber(Out, Row + 1);
  Out += ';';
  AppendNumber(Out, Col + 1);
  Out += 'H';
}

// Starts with a reset so that attributes from the previous cell never carry over, then adds bold,
// dim and reverse.
void SetAttr(std::string& Out, std::uint8_t Attr) {
  Out += "\x1b[0";
  if ((Attr & kCellBold) != 0) Out += ";1";
  if ((Attr & kCellDim) != 0) Out += ";2";
  if ((Attr & kCellReverse) != 0) Out += ";7";
  Out += 'm';
}

}  // namespace

TFormPicture DrawForm(const TDialogForm& Form) {
  // The client size is rounded up to whole cells, plus two for the frame: a client height of 100
  // pixels gives 7 + 2 = 9 rows.
  const int rows = (std::max(Form.ClientHeight(), 0) + kCellHeight - 1) / kCellHeight + 2;
  const int cols = (std::max(Form.ClientWidth(), 0) + kCellWidth - 1) / kCellWidth + 2;
  TFormPicture picture{TTextCanvas(rows, cols)};
  Frame(picture.Canvas, 0, 0, rows, cols, Form.Caption(), kCellBold);
  // The form itself is the parent of the top level, with its origin at (0, 0).
  Painter(Form, picture).Children(Form, 0, 0);
  return picture;
}

std::string PaintSequence(const TFormPicture& Picture, int Row, int Col) {
  const TTextCanvas& canvas = Picture.Canvas;
  // Hides the cursor, resets attributes and clears the screen before drawing.
  std::string out = "\x1b[?25l\x1b[0m\x1b[2J";
  for (int r = 0; r < canvas.Rows(); ++r) {
    MoveTo(out, Row + r, Col);
    // -1 matches no attribute, so each row starts with an explicit attribute; later cells emit one
    // only when it changes.
    int current = -1;
    for (int c = 0; c < canvas.Cols(); ++c) {
      if (canvas.Attr(r, c) != current) {
        current = canvas.Attr(r, c);
        SetAttr(out, canvas.Attr(r, c));
      }
      out += canvas.Glyph(r, c);
    }
    // Resets at the end of each row so attributes do not leak past the picture.
    out += "\x1b[0m";
  }
  // The cursor is moved and shown only when an edit box has the focus; otherwise it stays hidden
  // from the start of the sequence.
  if (Picture.CursorRow >= 0) {
    MoveTo(out, Row + Picture.CursorRow, Col + Picture.CursorCol);
    out += "\x1b[?25h";
  }
  return out;
}

}  // namespace host
