#include "platform/forms/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/forms/form.h"
#include "platform/forms/termdraw.h"
#include "platform/forms/termkeys.h"

namespace host {

namespace {

// How long a lone ESC waits for the rest of a sequence before it counts as the Escape key.
constexpr int kEscapeWaitMs = 40;

void WriteAll(int Fd, std::string_view Data) {
  while (!Data.empty()) {
    const ssize_t n = write(Fd, Data.data(), Data.size());
    if (n < 0 && errno == EINTR) continue;
    // A terminal that went away: the read that follows sees it and ends the form.
    if (n <= 0) return;
    Data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The terminal in the dialog's mode for the object's lifetime; the saved settings and the
// normal screen come back in the destructor.
class TerminalMode {
 public:
  TerminalMode(int Input, int Output) : FInput(Input), FOutput(Output) {
    if (tcgetattr(FInput, &FSaved) == 0) {
      termios raw = FSaved;
      raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
      raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      // Now, not after a flush: keys typed ahead belong to the form.
      FRestore = tcsetattr(FInput, TCSANOW, &raw) == 0;
    }
    WriteAll(FOutput, "\x1b[?1049h");
  }
  ~TerminalMode() {
    WriteAll(FOutput, "\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l");
    if (FRestore) tcsetattr(FInput, TCSADRAIN, &FSaved);
  }
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

 private:
  int FInput;
  int FOutput;
  termios FSaved{};
  bool FRestore = false;
};

class DepthCount {
 public:
  explicit DepthCount(int& Depth) : FDepth(Depth) { ++FDepth; }
  ~DepthCount() { --FDepth; }
  DepthCount(const DepthCount&) = delete;
  DepthCount& operator=(const DepthCount&) = delete;

 private:
  int& FDepth;
};

void Dispatch(TDialogForm& Form, const TTerminalInput& Input) {
  switch (Input.Kind) {
    case TTerminalInput::Key: Form.KeyDown(Input.FormKey); break;
    case TTerminalInput::Text: Form.TypeText(Input.Chars); break;
    case TTerminalInput::Alt: Form.Accelerator(Input.Letter); break;
  }
}

}  // namespace

TTerminalFormDriver::TTerminalFormDriver(int InputFd, int OutputFd) : FInput(InputFd), FOutput(OutputFd) {}

void TTerminalFormDriver::RunModal(TDialogForm& Form) {
  std::optional<TerminalMode> mode;
  if (FDepth == 0) mode.emplace(FInput, FOutput);
  DepthCount depth(FDepth);
  std::string pending;
  while (Form.ModalResult() == mrNone) {
    Paint(Form);
    bool flush = false;
    if (!Read(pending, flush)) return;
    for (const TTerminalInput& input : DecodeTerminalInput(pending, flush)) {
      Dispatch(Form, input);
      // Keys typed after the form closed are not the form's.
      if (Form.ModalResult() != mrNone) return;
    }
  }
}

void TTerminalFormDriver::Paint(const TDialogForm& Form) {
  int rows = 24;
  int cols = 80;
  winsize size{};
  if (ioctl(FOutput, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    cols = size.ws_col;
  }
  const TFormPicture picture = DrawForm(Form);
  int row = 0;
  int col = 0;
  if (Form.Position() == poScreenCenter) {
    row = (rows - picture.Canvas.Rows()) / 2;
    col = (cols - picture.Canvas.Cols()) / 2;
  } else {
    row = std::min(Form.Top() / kCellHeight, rows - picture.Canvas.Rows());
    col = std::min(Form.Left() / kCellWidth, cols - picture.Canvas.Cols());
  }
  WriteAll(FOutput, PaintSequence(picture, std::max(row, 0), std::max(col, 0)));
}

bool TTerminalFormDriver::Read(std::string& Pending, bool& Flush) {
  for (;;) {
    pollfd wait{FInput, POLLIN, 0};
    const int ready = poll(&wait, 1, Pending.empty() ? -1 : kEscapeWaitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) {
      Flush = true;
      return true;
    }
    char buffer[256];
    const ssize_t n = read(FInput, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    Pending.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

}  // namespace host
