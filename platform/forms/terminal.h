// The form driver for a program that runs on a terminal: draws the form in the middle of the
// screen and reads the user's keys.
//
// While a form is shown the terminal is in the dialog's mode: nothing typed is echoed (the
// driver draws what the user should see, stars for a password box), keys arrive one by one,
// keys raise no signals (Ctrl+C cancels the form instead), and the alternate screen keeps the
// program's own output untouched. The mode and the screen are put back when the form closes,
// on every way out, exceptions from the form's handlers included. A form shown from inside
// another is drawn over it on the same screen. When the input ends (end of file or a hang-up)
// the form ends without a result, that is cancelled.
#pragma once

#include <string>

#include "platform/forms/driver.h"

namespace host {

class TTerminalFormDriver : public TFormDriver {
 public:
  // Reads keys from InputFd and draws on OutputFd; neither is owned, and InputFd must be a
  // terminal for the mode to change.
  TTerminalFormDriver(int InputFd, int OutputFd);

  void RunModal(TDialogForm& Form) override;

 private:
  void Paint(const TDialogForm& Form);
  // Waits for input and adds it to Pending; false when the input ended.
  bool Read(std::string& Pending, bool& Flush);

  int FInput;
  int FOutput;
  // Forms being shown: only the outermost one changes the terminal's mode.
  int FDepth = 0;
};

}  // namespace host
