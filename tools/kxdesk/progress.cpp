/*
 * Draws a throttled progress line from row counts and an optional share done, with rate and
 * elapsed or remaining time. The constructor picks in-place redraw, plain lines or silence from
 * the mode and whether Out is a terminal, and sets when the first draw is due. Update draws only
 * once that time has passed, then pushes it on by the interval. Finish draws the closing report
 * and ends the line. Abandon only ends a line left drawn in place. FDrawn and FDrawnWidth carry
 * over between draws so that Finish, Abandon and shorter lines behave correctly.
 */
#include "tools/kxdesk/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace kxdesk {

namespace {

// Redraw interval: at most ten reports a second.
constexpr auto kInterval = std::chrono::milliseconds(100);
// A move that ends sooner draws nothing on a terminal (unless forced).
constexpr auto kQuietStart = std::chrono::milliseconds(500);

// 1234567 -> "1,234,567".
std::string Grouped(std::int64_t Value) {
  // Groups digits from the right: "1234567" has 7 digits, so commas go before indexes 1 and 4,
  // giving "1,234,567". The sign is put back in front.
  std::string digits = std::to_string(Value < 0 ? -Value : Value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return Value < 0 ? "-" + out : out;
}

// Seconds as "m:ss" or "h:mm:ss".
std::string Duration(double Seconds) {
  // Rounds to whole seconds, with negatives as 0. For example, 3725 s gives "1:02:05" and 95 s
  // gives "1:35".
  const auto total = static_cast<std::int64_t>(std::llround(std::max(0.0, Seconds)));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                  static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(total / 60),
                  static_cast<long long>(total % 60));
  }
  return text;
}

}  // namespace

Progress::Progress(std::ostream& Out, bool Terminal, ProgressMode Mode)
    : FOut(Out), FStart(Clock::now()) {
  // Auto on a terminal and Forced on a terminal both redraw in place. Auto elsewhere and Off draw
  // nothing.
  FInPlace = Mode != ProgressMode::Off && Terminal;
  FPlain = Mode == ProgressMode::Forced && !Terminal;
  // Forced mode shows its first report after 100 ms; the other modes wait 500 ms.
  FNextDraw = FStart + (Mode == ProgressMode::Forced ? kInterval : kQuietStart);
}

std::string Progress::Line(std::int64_t Rows, std::optional<double> Done, double Seconds, bool Finished) {
  std::string text;
  if (Done) {
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%% | ",
                  static_cast<int>(std::floor(std::clamp(*Done, 0.0, 1.0) * 100.0)));
    text += percent;
  }
  text += Grouped(Rows) + " rows | ";
  // Rate in rows per second, e.g. 1500 rows in 2 s gives "750 rows/s"; 0 when no time has passed.
  const double rate = Seconds > 0 ? static_cast<double>(Rows) / Seconds : 0.0;
  text += Grouped(static_cast<std::int64_t>(std::llround(rate))) + " rows/s | ";
  if (Finished) {
    text += "done in " + Duration(Seconds);
  } else if (Done && *Done > 0 && *Done <= 1) {
    // Remaining time comes from the pace so far: 30 s at 0.25 done gives 30*0.75/0.25 = 90 s, i.e.
    // "1:30 left".
    text += Duration(Seconds * (1 - *Done) / *Done) + " left";
  } else {
    text += Duration(Seconds) + " elapsed";
  }
  return text;
}

void Progress::Update(std::int64_t Rows, std::optional<double> Done) {
  if (!FInPlace && !FPlain) return;
  const Clock::time_point now = Clock::now();
  if (now < FNextDraw) return;
  FNextDraw = now + kInterval;
  Draw(Line(Rows, Done, std::chrono::duration<double>(now - FStart).count(), false), false);
}

void Progress::Finish(std::int64_t Rows) {
  // Finish stays silent if nothing was drawn in place. In plain mode it always writes a final
  // line, even for a short move.
  if (!FDrawn && !FPlain) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - FStart).count();
  Draw(Line(Rows, 1.0, seconds, true), true);
}

void Progress::Abandon() noexcept {
  if (!FInPlace || !FDrawn) return;
  try {
    FOut << '\n' << std::flush;
  } catch (const std::exception&) {  // a failed stream must not hide the error being reported
  }
  FDrawn = false;
}

void Progress::Draw(const std::string& Text, bool Final) {
  if (FInPlace) {
    // '\r' returns to the start of the line so the new report overwrites the old one.
    std::string line = "\r" + Text;
    // Blank what is left of a longer line drawn before.
    if (Text.size() < FDrawnWidth) line.append(FDrawnWidth - Text.size(), ' ');
    FDrawnWidth = Text.size();
    FOut << line;
    if (Final) FOut << '\n';
  } else {
    FOut << Text << '\n';
  }
  FOut << std::flush;
  // After a final draw the line is closed, so Abandon does nothing more.
  FDrawn = !Final;
}

}  // namespace kxdesk
