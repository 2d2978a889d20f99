// The terminal driver: decoding keys, drawing a form as cells, and a form run on a real
// pseudo-terminal.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/forms.h"
#include "platform/forms/termdraw.h"
#include "platform/forms/termkeys.h"
#include "tests/platform/formsample.h"
#include "tests/platform/ptyrun.h"

namespace {

using host::TFormKey;
using host::TTerminalInput;

// These helpers build the expected inputs for the table below. Each sets the field its kind uses
// and fills the others with a fixed value: Enter for the key, an empty text and 0 for the
// character.
TTerminalInput Key(TFormKey k) { return TTerminalInput{TTerminalInput::Key, k, {}, 0}; }
TTerminalInput Text(std::string s) { return TTerminalInput{TTerminalInput::Text, TFormKey::Enter, std::move(s), 0}; }
TTerminalInput Alt(char c) { return TTerminalInput{TTerminalInput::Alt, TFormKey::Enter, {}, c}; }

// ---- Keys ---------------------------------------------------------------------------------------

TEST(TerminalKeys, DecodesWhatTerminalsSend) {
  // Each case gives the raw bytes, whether the decoder is told to flush, the inputs it must return
  // and the bytes it must leave behind in the pending buffer.
  struct Case {
    const char* what;
    std::string bytes;
    bool flush;
    std::vector<TTerminalInput> inputs;
    std::string left;
  };
  // Without a flush, an unfinished sequence such as a lone ESC or "ESC [ 1" stays pending so that
  // a later read can complete it. With a flush it becomes Escape or is dropped, and nothing stays
  // behind.
  const std::vector<Case> cases = {
      {"text gathers into one input", "alice", false, {Text("alice")}, ""},
      {"UTF-8 text", "\xC3\xA9t\xC3\xA9", false, {Text("\xC3\xA9t\xC3\xA9")}, ""},
      {"half a character waits", "a\xC3", false, {Text("a")}, "\xC3"},
      {"half a character is dropped on flush", "a\xC3", true, {Text("a")}, ""},
      {"CR, LF and CR LF are one Enter each", "\r\n\n\r", false,
       {Key(TFormKey::Enter), Key(TFormKey::Enter), Key(TFormKey::Enter)}, ""},
      {"Tab and Shift+Tab", "\t\x1b[Z", false, {Key(TFormKey::Tab), Key(TFormKey::BackTab)}, ""},
      {"DEL and BS are Backspace", "\x7f\x08", false, {Key(TFormKey::Backspace), Key(TFormKey::Backspace)}, ""},
      {"arrows in CSI and SS3 forms", "\x1b[A\x1b[B\x1bOC\x1bOD", false,
       {Key(TFormKey::Up), Key(TFormKey::Down), Key(TFormKey::Right), Key(TFormKey::Left)}, ""},
      {"Home, End and Delete", "\x1b[H\x1b[4~\x1b[1~\x1bOF\x1b[3~", false,
       {Key(TFormKey::Home), Key(TFormKey::End), Key(TFormKey::Home), Key(TFormKey::End), Key(TFormKey::Delete)},
       ""},
      {"an unknown sequence is dropped", "\x1b[15~x", false, {Text("x")}, ""},
      {"Alt and a letter", "\x1bu\x1bP", false, {Alt('u'), Alt('P')}, ""},
      {"a lone ESC waits", "\x1b", false, {}, "\x1b"},
      {"a lone ESC on flush is Escape", "\x1b", true, {Key(TFormKey::Escape)}, ""},
      {"ESC ESC", "\x1b\x1b", true, {Key(TFormKey::Escape), Key(TFormKey::Escape)}, ""},
      {"an unfinished sequence waits", "\x1b[1", false, {}, "\x1b[1"},
      {"an unfinished sequence is dropped on flush", "\x1b[1", true, {}, ""},
      {"Ctrl+C cancels, Ctrl+U clears, Ctrl+A and Ctrl+E move", "\x03\x15\x01\x05", false,
       {Key(TFormKey::Escape), Key(TFormKey::ClearLine), Key(TFormKey::Home), Key(TFormKey::End)}, ""},
      {"other control bytes are dropped", "a\x04\x1a" "b", false, {Text("ab")}, ""},
  };
  // The bytes are copied into a buffer that the decoder consumes in place, and SCOPED_TRACE puts
  // the case name on any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string pending = c.bytes;
    EXPECT_EQ(host::DecodeTerminalInput(pending, c.flush), c.inputs);
    EXPECT_EQ(pending, c.left);
  }
}

// ---- Drawing ------------------------------------------------------------------------------------

TEST(TerminalDrawing, AFormAsCells) {
  // The scripted driver stands in for the terminal while `use` is alive. The steps queued on it
  // run only once ShowModal is called, each against the shown form in turn.
  auto script = std::make_shared<host::TScriptedFormDriver>();
  host::TScopedFormDriver use(script);
  std::unique_ptr<kxtest::SampleForm> form(host::TComponent::Create<kxtest::SampleForm>(nullptr));
  // These are set before ShowModal, so the first check sees "alice", the password drawn as two
  // stars, and Help drawn dim.
  form->NameBox->SetText("alice");
  form->Secret->SetText("pw");
  form->Help->SetEnabled(false);
  script->Check([](host::TDialogForm& f) {
    const host::TFormPicture picture = host::DrawForm(f);
    std::vector<std::string> lines;
    for (int r = 0; r < picture.Canvas.Rows(); ++r) lines.push_back(picture.Canvas.Line(r));
    // The 180 x 96 client area is drawn as 32 columns by 8 rows. The name box covers 14 cells from
    // column 10, and its unused room shows as underscores.
    const std::vector<std::string> expected = {
        "+---------- Sign in -----------+",
        "| Name:   alice_________       |",
        "| +--------- Secret ---------+ |",
        "| |Password:  **____________ | |",
        "| +--------------------------+ |",
        "| [ OK  ] [ Cancel ] [ Help  ] |",
        "|                              |",
        "+------------------------------+",
    };
    EXPECT_EQ(lines, expected);
    // The caret of the focused box (NameBox, at its end), the default button in bold, the
    // disabled one dim.
    EXPECT_EQ(picture.CursorRow, 1);
    // The name box starts at column 10 and "alice" has 5 characters, so the caret sits in the cell
    // right after the text.
    EXPECT_EQ(picture.CursorCol, 10 + 5);
    // Row 5 is the button row. Column 2 is the first cell of OK, which is the default button, and
    // column 22 lies inside the disabled Help button.
    EXPECT_EQ(picture.Canvas.Attr(5, 2), host::kCellBold);
    EXPECT_EQ(picture.Canvas.Attr(5, 22), host::kCellDim);
  });
  // Moving the focus to the Cancel button leaves no edit focused, so the cursor is hidden (row -1)
  // and the focused button's cells are drawn in reverse video.
  script->Focus("Cancel").Check([](host::TDialogForm& f) {
    const host::TFormPicture picture = host::DrawForm(f);
    EXPECT_EQ(picture.CursorRow, -1);  // no box focused: no cursor
    EXPECT_EQ(picture.Canvas.Attr(5, 12), host::kCellReverse);
  });
  // Both checks run inside ShowModal. StepsLeft being 0 afterwards shows that the script reached
  // its end.
  form->ShowModal();
  EXPECT_EQ(script->StepsLeft(), 0u);
}

TEST(TerminalDrawing, ALongTextScrollsToKeepTheCaretInView) {
  auto script = std::make_shared<host::TScriptedFormDriver>();
  host::TScopedFormDriver use(script);
  std::unique_ptr<kxtest::SampleForm> form(host::TComponent::Create<kxtest::SampleForm>(nullptr));
  // Twenty-six letters are typed into the focused name box, which is only 14 cells wide.
  script->Type("abcdefghijklmnopqrstuvwxyz").Check([](host::TDialogForm& f) {
    const host::TFormPicture picture = host::DrawForm(f);
    // 14 cells: the last 13 characters and room for the caret.
    EXPECT_EQ(picture.Canvas.Line(1).substr(10, 14), "nopqrstuvwxyz_");
    // The caret lands at column 10 + 13 = 23, on the underscore after "z" at the end of the
    // visible slice.
    EXPECT_EQ(picture.CursorCol, 10 + 13);
  });
  form->ShowModal();
}

TEST(TerminalDrawing, ThePaintSequencePlacesRowsAndCursor) {
  // The canvas has 2 rows of 3 cells. The reverse "c" sits at row 1, column 1, between plain
  // blanks.
  host::TFormPicture picture{host::TTextCanvas(2, 3)};
  picture.Canvas.Write(0, 0, "ab");
  picture.Canvas.Write(1, 1, "c", host::kCellReverse);
  picture.CursorRow = 1;
  picture.CursorCol = 2;
  // The offsets are 4 rows and 10 columns, so the 1-based moves are 5;11 and 6;11, and the cursor
  // at (1, 2) becomes 6;13. The screen is cleared with the cursor hidden and attributes reset
  // first. Each attribute run is reset again after it, and the cursor is shown only once it has
  // been placed.
  EXPECT_EQ(host::PaintSequence(picture, 4, 10),
            "\x1b[?25l\x1b[0m\x1b[2J"
            "\x1b[5;11H\x1b[0mab \x1b[0m"
            "\x1b[6;11H\x1b[0m \x1b[0;7mc\x1b[0m \x1b[0m"
            "\x1b[6;13H\x1b[?25h");
}

// ---- On a pseudo-terminal -------------------------------------------------------------------------

using TerminalDriver = kxtest::PtyTest;

// Shows the sample form with the automatic choice of driver; reports the texts, the result and
// whether the terminal echoes again afterwards.
std::string ShowSampleOnTheTerminal(const std::function<void(kxtest::SampleForm&)>& Setup = nullptr) {
  // Clearing the driver makes ShowModal choose one afresh, based on this process's own standard
  // input, which here is the pseudo-terminal.
  host::ResetFormDriver();
  std::unique_ptr<kxtest::SampleForm> form(host::TComponent::Create<kxtest::SampleForm>(nullptr));
  if (Setup) Setup(*form);
  std::string report;
  // An exception from a handler passes out of ShowModal. It is caught here and reported, so the
  // terminal mode is still read below.
  try {
    report = "result=" + std::to_string(form->ShowModal());
  } catch (const host::Exception& e) {
    report = "raised=" + e.Message();
  }
  // The mode is read after ShowModal returns or raises. Echo, canonical input and signals must all
  // be on again for the report to say "echo=on".
  termios mode{};
  tcgetattr(STDIN_FILENO, &mode);
  const bool restored = (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ISIG) != 0;
  return report + " name=" + form->NameBox->Text() + " secret=" + form->Secret->Text() +
         (restored ? " echo=on" : " echo=off");
}

TEST_F(TerminalDriver, TypingALoginNeverEchoesThePassword) {
  // The lambda runs in the child process on its own pseudo-terminal, and Finish returns the string
  // it builds.
  kxtest::PtyRun run([] { return ShowSampleOnTheTerminal(); });
  ASSERT_TRUE(run.WaitFor("Sign in")) << run.Output();
  // Tab moves from the name box to the password box. The 8 characters fit the box's maximum length
  // of 8, so eight stars are drawn.
  run.Send("alice\tpa55w0rd");
  ASSERT_TRUE(run.WaitFor("********")) << run.Output();
  // CR is decoded as Enter, which clicks the default OK button; ShowModal then returns 1.
  run.Send("\r");
  EXPECT_EQ(run.Finish(), "result=1 name=alice secret=pa55w0rd echo=on");
  const std::string& drawn = run.Output();
  // No part of the password's start appears anywhere in what the child drew.
  EXPECT_EQ(drawn.find("pa55"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("alice"), std::string::npos);
  // Centred on the 80 x 24 screen: the 32 x 8 form starts at row 9, column 24 (1-based 9, 25).
  EXPECT_NE(drawn.find("\x1b[9;25H"), std::string::npos);
  // The alternate screen was entered and left again.
  EXPECT_NE(drawn.find("\x1b[?1049h"), std::string::npos);
  // rfind looks for the leave sequence from the end of the output, where it follows the form's
  // drawing.
  EXPECT_NE(drawn.rfind("\x1b[?1049l"), std::string::npos);
}

TEST_F(TerminalDriver, EscapeAndCtrlCCancel) {
  // Each key gets a fresh child process. Both keys cancel with result 2 and keep the name already
  // typed.
  for (const char* keys : {"\x1b", "\x03"}) {
    SCOPED_TRACE(keys[0] == '\x1b' ? "Escape" : "Ctrl+C");
    kxtest::PtyRun run([] { return ShowSampleOnTheTerminal(); });
    ASSERT_TRUE(run.WaitFor("Sign in"));
    run.Send("bob");
    // The name is drawn before the cancel key is sent, so it has already been read as text.
    ASSERT_TRUE(run.WaitFor("bob"));
    run.Send(keys);
    EXPECT_EQ(run.Finish(), "result=2 name=bob secret= echo=on");
  }
}

TEST_F(TerminalDriver, TheModeComesBackWhenAHandlerRaises) {
  kxtest::PtyRun run([] {
    return ShowSampleOnTheTerminal([](kxtest::SampleForm& form) {
      // The handler raises from inside ShowModal's loop. The report must show the message, and the
      // terminal mode must still come back.
      form.Help->SetOnClick([](host::TObject*) { throw host::EInvalidOperation("broken"); });
    });
  });
  ASSERT_TRUE(run.WaitFor("Sign in"));
  // ESC followed by a letter decodes as Alt+h, which matches the "&Help" accelerator.
  run.Send("x\x1bh");  // Alt+H clicks Help
  EXPECT_EQ(run.Finish(), "raised=broken name=x secret= echo=on");
  EXPECT_NE(run.Output().rfind("\x1b[?1049l"), std::string::npos);
}

TEST_F(TerminalDriver, AFormShownFromAHandlerIsDrawnOverTheFirst) {
  kxtest::PtyRun run([] {
    std::string inner;
    const std::string outer = ShowSampleOnTheTerminal([&](kxtest::SampleForm& form) {
      form.Help->SetOnClick([&](host::TObject*) {
        // The second form is shown modally from inside the first form's click handler, so its loop
        // runs nested within the first.
        std::unique_ptr<kxtest::SampleForm> second(host::TComponent::Create<kxtest::SampleForm>(nullptr));
        second->SetCaption("Second");
        inner = std::to_string(second->ShowModal()) + " " + second->NameBox->Text();
      });
    });
    return "inner=" + inner + " " + outer;
  });
  ASSERT_TRUE(run.WaitFor("Sign in"));
  run.Send("\x1bh");
  ASSERT_TRUE(run.WaitFor("Second"));
  // "in" goes into the second form's name box, and Enter clicks its OK button, giving "inner=1
  // in".
  run.Send("in\r");
  // WaitFor searches only the output after its last match. This therefore finds the first form
  // drawn again once the second has closed.
  ASSERT_TRUE(run.WaitFor("Sign in"));
  run.Send("\x1b");
  EXPECT_EQ(run.Finish(), "inner=1 in result=2 name= secret= echo=on");
  // One switch to the alternate screen and back for both forms.
  const std::string& drawn = run.Output();
  // find and rfind agree only when a sequence occurs at most once.
  EXPECT_EQ(drawn.find("\x1b[?1049h"), drawn.rfind("\x1b[?1049h"));
  EXPECT_EQ(drawn.find("\x1b[?1049l"), drawn.rfind("\x1b[?1049l"));
}

TEST_F(TerminalDriver, AHangUpEndsTheFormCancelled) {
  // A program that survives the hang-up signal sees the input end.
  kxtest::PtyRun run([] {
    // Ignoring SIGHUP keeps the child alive after the master side closes. Its reads then end, and
    // ShowModal returns cancelled.
    signal(SIGHUP, SIG_IGN);
    return ShowSampleOnTheTerminal();
  });
  ASSERT_TRUE(run.WaitFor("Sign in"));
  run.Send("carol");
  ASSERT_TRUE(run.WaitFor("carol"));
  run.HangUp();
  const std::string report = run.Finish();
  // Everything before the last space is compared, which leaves the echo report out of the check.
  EXPECT_EQ(report.substr(0, report.rfind(' ')), "result=2 name=carol secret=");
}

TEST_F(TerminalDriver, WithoutATerminalNoFormIsShown) {
  // The same program with its input not a terminal: no driver, the form ends cancelled.
  kxtest::PtyRun run([] {
    // The read end of a fresh pipe replaces standard input, so the input is no longer a terminal.
    // The reset driver then comes back null, and ShowModal returns 2.
    int none[2];
    if (pipe(none) != 0) return std::string("pipe failed");
    dup2(none[0], STDIN_FILENO);
    host::ResetFormDriver();
    const bool chosen = host::CurrentFormDriver() != nullptr;
    std::unique_ptr<kxtest::SampleForm> form(host::TComponent::Create<kxtest::SampleForm>(nullptr));
    return std::string(chosen ? "driver " : "none ") + std::to_string(form->ShowModal());
  });
  EXPECT_EQ(run.Finish(), "none 2");
}

}  // namespace
