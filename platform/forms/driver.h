// Form drivers: what shows a modal form to a user and brings the user's input back.
//
// A driver runs one modal form at a time (a form's event handler may show another one, which
// the same driver runs inside the first). The process has one current driver. Until a program
// chooses one, the first modal form chooses: the terminal driver (terminal.h) when standard
// input and standard output are terminals, none otherwise. With no driver a modal form is not
// shown and ends as cancelled, which is what a headless program gets.
#pragma once

#include <memory>
#include <optional>

namespace host {

class TDialogForm;

class TFormDriver {
 public:
  TFormDriver() = default;
  TFormDriver(const TFormDriver&) = delete;
  TFormDriver& operator=(const TFormDriver&) = delete;
  virtual ~TFormDriver() = default;

  // Shows Form and passes the user's input to it until its ModalResult is set or the input
  // ends. Exceptions from the form's event handlers pass on.
  virtual void RunModal(TDialogForm& Form) = 0;
};

// Makes Driver the current driver (nullptr: none, modal forms end as cancelled). Returns the
// driver that was set before, or nullptr when none was set or the choice was automatic.
std::shared_ptr<TFormDriver> SetFormDriver(std::shared_ptr<TFormDriver> Driver);
// Goes back to the automatic choice.
void ResetFormDriver();
// The driver a modal form shown now would use.
std::shared_ptr<TFormDriver> CurrentFormDriver();

// Sets a driver for its lifetime and then puts back exactly what was there before (a driver,
// none, or the automatic choice).
class TScopedFormDriver {
 public:
  explicit TScopedFormDriver(std::shared_ptr<TFormDriver> Driver);
  ~TScopedFormDriver();
  TScopedFormDriver(const TScopedFormDriver&) = delete;
  TScopedFormDriver& operator=(const TScopedFormDriver&) = delete;

 private:
  // Empty: the choice was automatic.
  std::optional<std::shared_ptr<TFormDriver>> FPrevious;
};

}  // namespace host
