// A progress report for long moves, drawn on standard error.
//
// On a terminal the report is one line redrawn in place ('\r') at most ten times a second, and
// only once a move has run for half a second, so that short moves leave no trace. Elsewhere it
// is silent unless forced (--progress), when it writes plain lines at the same pace, which a log
// or a test can read. Standard output is never written: a move piped into another program gets
// only its data there.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace kxdesk {

enum class ProgressMode {
  Auto,    // drawn in place when the stream is a terminal, silent elsewhere
  Forced,  // --progress: in place on a terminal, plain lines elsewhere
  Off,     // --no-progress
};

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // Out is where the report goes (standard error); Terminal says that Out is a terminal.
  Progress(std::ostream& Out, bool Terminal, ProgressMode Mode);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Rows done so far and, when the size of the work is known, the share of it done (0 to 1).
  // Cheap when nothing is due to be drawn.
  void Update(std::int64_t Rows, std::optional<double> Done = std::nullopt);
  // The last report: rows, rate and elapsed time (when anything was drawn, or forced); ends the
  // line drawn in place.
  void Finish(std::int64_t Rows);
  // Ends a line drawn in place without a last report, so that an error message starts on a
  // line of its own.
  void Abandon() noexcept;

  // The text of one report (without '\r' or line end).
  static std::string Line(std::int64_t Rows, std::optional<double> Done, double Seconds, bool Finished);

 private:
  void Draw(const std::string& Text, bool Final);

  std::ostream& FOut;
  bool FInPlace = false;  // redraw one line with '\r'
  bool FPlain = false;    // write whole lines
  Clock::time_point FStart;
  Clock::time_point FNextDraw;
  std::size_t FDrawnWidth = 0;  // bytes of the line drawn in place, to blank a longer old one
  bool FDrawn = false;
};

}  // namespace kxdesk
