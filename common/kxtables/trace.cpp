/*
 * Writes the audit log behind the diagnostic switches. Turning a switch on through its setter
 * creates KxAudit.xml, writes the header and hooks the application's idle event. Turning the last
 * one off writes the footer, closes the file and hands the idle event back. The file, line count,
 * idle hook and timing chain live in one TraceState reached through State(). trace and Mark append
 * lines through WriteRaw, which raises while the log is closed. With diagnoseTiming on, trace
 * opens a timing level on each diag opening line and, on each "</diag>", closes the innermost
 * level and prefixes the line with its duration.
 */
#include "common/kxtables/trace.h"

#include <array>
#include <utility>

#include "platform/rtl/application.h"
#include "platform/rtl/classesconsts.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/os.h"
#include "platform/rtl/strings.h"

namespace kx {

// Trace points read these directly. Set them through the setters so that the log opens and closes
// with them.
bool diagnoseBlobs = false;
bool diagnoseLocate = false;
bool diagnoseGetRecord = false;
bool diagnoseNavigate = false;
bool diagnoseEdit = false;
bool diagnoseDataEvent = false;
bool diagnoseRefresh = false;
bool diagnoseClose = false;
bool diagnoseOpen = false;
bool diagnose1590_Open = false;
bool diagnoseTiming = false;

namespace {

constexpr std::string_view kLogFileName = "KxAudit.xml";
constexpr std::string_view kNumberPrefix = "<!-- - - - - - - - - - - - - - - - - - - - -  ";

// AnySwitchOn decides from this array whether the log may close. A switch left out of it would not
// keep the log open once every listed switch is off.
const std::array<bool*, 11> kSwitches = {
    &diagnoseBlobs,  &diagnoseLocate,  &diagnoseGetRecord, &diagnoseNavigate,
    &diagnoseEdit,   &diagnoseDataEvent, &diagnoseRefresh,  &diagnoseClose,
    &diagnoseOpen,   &diagnose1590_Open, &diagnoseTiming,
};

bool AnySwitchOn() {
  for (bool* s : kSwitches) {
    if (*s) return true;
  }
  return false;
}

std::string DefaultDateTimeText() { return host::DateTimeToStr(host::Now()); }

struct TraceState {
  host::TTextFileWriter file;
  bool open = false;
  // Set by every WriteRaw and cleared after the header and after each idle separator, so a
  // separator follows only new output.
  bool writtenSinceIdle = false;
  int countTrace = 0;
  std::filesystem::path directory;

  std::unique_ptr<TIdleObject> idleObject;
  // The idle handler that was installed before the hook. It is called after each separator and
  // reinstalled when the log closes.
  host::TApplication::TIdleEvent previousIdle;

  bool timingStarted = false;  // the timing list exists
  std::vector<std::unique_ptr<TTimingObject>> timingList;
  // Counter ticks per second. Zero means timing is stopped or no counter is available, and then
  // levels are neither opened nor measured.
  std::int64_t frequency = 0;

  std::function<std::string()> dateTimeText = DefaultDateTimeText;

  ~TraceState();
};

TraceState& State() {
  // Destroyed at program exit, when its destructor finishes a log that is still open.
  static TraceState state;
  return state;
}

std::filesystem::path LogPath(const TraceState& s) {
  // An empty directory gives the bare file name, relative to the current directory; a directory
  // "logs" gives "logs/KxAudit.xml".
  return s.directory.empty() ? std::filesystem::path(kLogFileName) : s.directory / kLogFileName;
}

// Every line reaches the file in the system code page.
void WriteRaw(TraceState& s, std::string_view line) {
  // Lines traced while the log is closed raise here instead of reopening the file.
  if (!s.open) throw host::EInOutError(host::rtlconsts::SFileNotOpen);
  s.file.WriteLine(host::ToSystemCodePage(line));
  s.writtenSinceIdle = true;
}

std::int64_t CounterNow() {
  std::int64_t now = 0;
  host::QueryPerformanceCounter(now);
  return now;
}

// ---- timing levels ------------------------------------------------------------------------

void StartTiming(TraceState& s) {
  // Starting again while started would drop the pending levels, so a second call does nothing.
  if (s.timingStarted) return;
  s.timingStarted = true;
  s.timingList.clear();
  s.frequency = 0;
  // If the query fails the frequency stays zero: opening lines then open no level, and closing
  // lines get timing supported="false".
  if (!host::QueryPerformanceFrequency(s.frequency)) s.frequency = 0;
}

void StopTiming(TraceState& s) {
  s.timingList.clear();
  s.timingStarted = false;
  s.frequency = 0;
}

void OpenTimingLevel(TraceState& s) {
  if (s.frequency == 0) return;
  auto* list = &s.timingList;
  std::int32_t parentLevel = 0;
  // Follows the chain of one-element lists down to the innermost open level. The new object goes
  // one level deeper; with levels 1 and 2 open, it gets level 3 in the level-2 object's list.
  while (list->size() == 1) {
    TTimingObject& only = *list->front();
    parentLevel = only.level;
    list = &only.subroutineTimingList;
  }
  auto level = std::make_unique<TTimingObject>();
  level->level = parentLevel + 1;
  level->start = CounterNow();
  list->push_back(std::move(level));
}

// The timing element for the innermost open level, which it closes. Empty when no level is
// open (a closing line without its opening one).
std::string CloseTimingLevel(TraceState& s) {
  if (s.frequency == 0) return "<timing supported=\"false\"/>";
  std::vector<TTimingObject*> chain;
  // Builds the chain from the outermost level to the innermost, so chain.back() is the level being
  // closed.
  for (auto* list = &s.timingList; list->size() == 1; list = &list->front()->subroutineTimingList) {
    chain.push_back(list->front().get());
  }
  if (chain.empty()) return {};

  TTimingObject& inner = *chain.back();
  // The call's own duration; nested calls ran inside it and are already part of it.
  const double secs = static_cast<double>(CounterNow() - inner.start) / static_cast<double>(s.frequency);
  inner.subroutineSecs = secs;
  // Lowering the level marks the object as closed, because it now equals its parent's level, which
  // the loop below tests. At level 0 the outermost call is over and the whole list is cleared.
  --inner.level;
  std::string element = "<timing secs=\"" + host::FormatFloat("0.000", secs) + "\"/>";
  if (inner.level == 0) {
    s.timingList.clear();  // the outermost element is done
    return element;
  }
  // A nested object whose level dropped to its parent's has closed: fold it into the parent.
  for (std::size_t i = chain.size() - 1; i-- > 0;) {
    TTimingObject& parent = *chain[i];
    if (parent.subroutineTimingList.size() == 1 && parent.subroutineTimingList.front()->level == parent.level) {
      parent.subroutineSecs += parent.subroutineTimingList.front()->subroutineSecs;
      parent.subroutineTimingList.clear();
    }
  }
  return element;
}

// ---- opening and closing the log ----------------------------------------------------------

void HookIdle(TraceState& s) {
  // The installed handler holds a raw pointer to idleObject, so CloseLog unhooks before it resets
  // that object.
  s.idleObject = std::make_unique<TIdleObject>();
  host::TApplication* app = host::Application();
  s.previousIdle = app->OnIdle();
  TIdleObject* hook = s.idleObject.get();
  app->SetOnIdle([hook](host::TObject* sender, bool& done) { hook->printSeparator(sender, done); });
}

void UnhookIdle(TraceState& s) {
  host::Application()->SetOnIdle(std::move(s.previousIdle));
  s.previousIdle = nullptr;
}

void OpenLog(TraceState& s) {
  if (!s.open) {
    // Rewrite replaces any earlier log. If it throws, open stays false and no idle hook is
    // installed.
    s.file.Rewrite(LogPath(s).string());
    s.open = true;
    s.countTrace = 0;
    HookIdle(s);
    WriteRaw(s, "<xml version=\"1.0\" standalone=\"yes\">");
    WriteRaw(s, "<audit prod=\"VOSK\">");
    WriteRaw(s, "<start>" + s.dateTimeText() + "</start>");
    s.writtenSinceIdle = false;  // the header alone calls for no separator
  }
  // Runs even when the log is already open, so turning diagnoseTiming on later still starts the
  // timing list.
  if (diagnoseTiming) StartTiming(s);
}

void CloseLog(TraceState& s) {
  if (s.open) {
    // However the closing lines fare, the file is closed and the idle event handed back.
    struct Finish {
      TraceState& s;
      ~Finish() {
        s.file.Close();
        s.open = false;
        UnhookIdle(s);
      }
    } finish{s};
    WriteRaw(s, "<end>" + s.dateTimeText() + "</end>");
    WriteRaw(s, "</audit>");
    WriteRaw(s, "</xml>");
  }
  // Reset only after the Finish destructor has unhooked the handler that points at it.
  s.idleObject.reset();
  StopTiming(s);
}

TraceState::~TraceState() {
  // A log still open when the library goes away is finished so that it stays well formed.
  if (!open) return;
  // Footer failures are swallowed, since this destructor runs at program exit.
  try {
    WriteRaw(*this, "<end>" + dateTimeText() + "</end>");
    WriteRaw(*this, "</audit>");
    WriteRaw(*this, "</xml>");
  } catch (...) {
  }
  file.Close();
  open = false;
  UnhookIdle(*this);  // the application object outlives the library
}

void SetSwitch(bool& sw, bool value) {
  TraceState& s = State();
  if (value) {
    const bool previous = sw;
    sw = true;
    try {
      // The switch is on before the log opens and gets its previous value back if opening throws.
      OpenLog(s);
    } catch (...) {
      sw = previous;
      throw;
    }
    return;
  }
  sw = false;
  // Only turning off the last switch closes the log. Turning timing off while other switches stay
  // on only drops the pending levels.
  if (!AnySwitchOn()) {
    CloseLog(s);
  } else if (&sw == &diagnoseTiming) {
    StopTiming(s);
  }
}

}  // namespace

void SetDiagnoseBlobs(bool value) { SetSwitch(diagnoseBlobs, value); }
void SetDiagnoseLocate(bool value) { SetSwitch(diagnoseLocate, value); }
void SetDiagnoseGetRecord(bool value) { SetSwitch(diagnoseGetRecord, value); }
void SetDiagnoseNavigate(bool value) { SetSwitch(diagnoseNavigate, value); }
void SetDiagnoseEdit(bool value) { SetSwitch(diagnoseEdit, value); }
void SetDiagnoseDataEvent(bool value) { SetSwitch(diagnoseDataEvent, value); }
void SetDiagnoseRefresh(bool value) { SetSwitch(diagnoseRefresh, value); }
void SetDiagnoseClose(bool value) { SetSwitch(diagnoseClose, value); }
void SetDiagnoseOpen(bool value) { SetSwitch(diagnoseOpen, value); }
void SetDiagnose1590_Open(bool value) { SetSwitch(diagnose1590_Open, value); }
void SetDiagnoseTiming(bool value) { SetSwitch(diagnoseTiming, value); }

// ---- writing ------------------------------------------------------------------------------

void trace(std::string_view line, bool numbered) {
  TraceState& s = State();
  std::string out(line);
  // Timing is handled only while the log is open; a line traced with the log closed still reaches
  // WriteRaw and raises.
  if (diagnoseTiming && s.open) {
    if (!s.timingStarted) StartTiming(s);  // the switch was set without its setter
    // A line opens a level when characters 1 to 4 are "diag" and it contains no "</diag>". A
    // one-line "<diag ...>x</diag>" opens nothing, and an exact "</diag>" closes the innermost
    // level.
    if (line.size() >= 5 && line.substr(1, 4) == "diag" && line.find(kDiagClose) == std::string_view::npos) {
      OpenTimingLevel(s);
    } else if (line == kDiagClose) {
      out = CloseTimingLevel(s) + out;
    }
  }
  if (numbered) {
    out += kNumberPrefix;
    // The suffix carries the number this line will have, for example "  1 -->" on the first
    // numbered line. The count rises only after the write succeeds, so a failed write uses up no
    // number.
    out += std::to_string(s.countTrace + 1);
    out += " -->";
  }
  WriteRaw(s, out);
  if (numbered) ++s.countTrace;
}

void trace(std::string_view line, std::string_view detail) {
  std::string out(line);
  out += " [";
  out += detail;
  out += "]";
  // Written without timing, so these lines never open or close a level.
  WriteRaw(State(), out);
}

void trace(std::string_view line, const char* detail) {
  // A null detail gives empty brackets, as in "x []".
  trace(line, detail != nullptr ? std::string_view(detail) : std::string_view());
}

void Mark(std::string_view text) {
  // Written as they stand: a marked text never opens or closes a timing level.
  TraceState& s = State();
  WriteRaw(s, "<mark>");
  WriteRaw(s, text);
  WriteRaw(s, "</mark>");
}

int getCountTrace() { return State().countTrace; }

// ---- lines --------------------------------------------------------------------------------

std::string diagOpenLine(std::string_view type, std::string_view meth) {
  std::string line = "<diag type=\"";
  line += type;
  line += "\" meth=\"";
  line += meth;
  line += "\">";
  return line;
}

std::string dumpOpenLine(int count) { return "<dump count=\"" + std::to_string(count) + "\">"; }

std::string stateLine(std::string_view name, bool value) {
  std::string line = "<state name=\"";
  line += name;
  line += value ? "\">true</state>" : "\">false</state>";
  return line;
}

std::string stateValLine(std::string_view name, std::string_view value) {
  std::string line = "<state name=\"";
  line += name;
  line += "\" val=\"";
  line += value;
  line += "\" />";
  return line;
}

std::string datumLine(std::string_view name, std::string_view value) {
  std::string line = "<datum name=\"";
  line += name;
  line += "\">";
  line += value;
  line += "</datum>";
  return line;
}

std::string datumLine(std::string_view name, std::int64_t value) {
  return datumLine(name, std::string_view(std::to_string(value)));
}

std::string pathOpenLine(bool refreshing) {
  return refreshing ? "<path refreshing=\"true\">" : "<path refreshing=\"false\">";
}

// Goes through trace, so with timing on this line opens a level.
void TKxDiagScope::Open(std::string_view type, std::string_view meth) { trace(diagOpenLine(type, meth)); }

void TKxDiagScope::Close() noexcept {
  try {
    // Closing through trace closes the innermost level and puts its duration in front of
    // "</diag>".
    trace(kDiagClose);
  } catch (...) {
    // A diagnostic must not turn into a failure of the traced call.
  }
}

// ---- log file -----------------------------------------------------------------------------

void SetAuditLogDirectory(const std::filesystem::path& directory) { State().directory = directory; }

// Computed from the directory set now, which may differ from the open file if the directory was
// changed after the log opened.
std::filesystem::path GetAuditLogFileName() { return LogPath(State()); }

bool IsAuditLogOpen() noexcept { return State().open; }

// ---- idle separator -----------------------------------------------------------------------

void TIdleObject::printSeparator(host::TObject* sender, bool& done) {
  TraceState& s = State();
  // Writes the separator only when lines were written since the last one. The previous handler is
  // called either way, so the handlers chained before the hook keep running.
  if (s.open && s.writtenSinceIdle) {
    WriteRaw(s, "<diag type=\"idle\">********************* idle ************* " + s.dateTimeText() + "</diag>");
    s.writtenSinceIdle = false;
  }
  if (s.previousIdle) s.previousIdle(sender, done);
}

namespace detail {

void SetTraceDateTimeText(std::function<std::string()> text) {
  // An empty function falls back to the local date and time, so dateTimeText always has a target
  // when the log calls it.
  State().dateTimeText = text ? std::move(text) : std::function<std::string()>(DefaultDateTimeText);
}

}  // namespace detail

}  // namespace kx
