// Every line the program writes on standard error, and every phrase it makes them from: the one table.
#pragma once

// The tests read this file (tests/e2e/messages.py): each entry is one
// `inline constexpr const char* kName = "...";`, its text in C's escapes, a
// format's fields in printf's (%s, %zu, %.40s). A message names no file
// or line of the program, so that it stays the same wherever it is made.

namespace cliptee {

// The run's own.
inline constexpr const char* kOutOfMemory = "\"new\" caused exception!";
inline constexpr const char* kCannotOpenFile = "%s cannot open!";  // the name as given
inline constexpr const char* kCannotRead = "cliptee: cannot read %s: %s";  // input, reason
inline constexpr const char* kStandardInput = "standard input";
inline constexpr const char* kNoDescriptorForFiles = "cliptee: no descriptor is left for the files: %s";
inline constexpr const char* kTextCut =
    "cliptee: the text is longer than 8388607 bytes; the clipboard holds its first %s bytes, "
    "up to the line that did not fit";

// The process frame's, each between two line ends.
inline constexpr const char* kAbnormalEnd = "Abnormal program termination";
inline constexpr const char* kNoPathBuffer = "Out of memory in _setargv0";
inline constexpr const char* kNoPathEntry = "No space for command line argument";
inline constexpr const char* kNoCommandLineCopy = "No space for copy of command line";
inline constexpr const char* kNoArgumentVector = "No space for command line argument vector";
inline constexpr const char* kNoCodePage =
    "Error: system code page access failure; MBCS table not initialized";

// A clipboard that cannot be opened.
inline constexpr const char* kCannotOpenClipboard =
    "\xE3\x82\xAF\xE3\x83\xAA\xE3\x83\x83\xE3\x83\x97\xE3\x83\x9C\xE3\x83\xBC"
    "\xE3\x83\x89\xE3\x82\x92\xE9\x96\x8B\xE3\x81\x8F\xE3\x81\x93\xE3\x81\xA8"
    "\xE3\x81\x8C\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";

// Windows: the clipboard that did not take the text.
inline constexpr const char* kGlobalAllocFailed =
    "cliptee: GlobalAlloc could not provide the memory for the clipboard text";
inline constexpr const char* kGlobalLockFailed =
    "cliptee: GlobalLock could not lock the memory for the clipboard text";
inline constexpr const char* kItemNotTaken = "cliptee: the clipboard did not take the text";

// Linux: the choice of clipboard, and why none was had.
inline constexpr const char* kNoClipboard = "cliptee: no clipboard: %s";  // the phrases
inline constexpr const char* kPassedOver = "cliptee: %s";  // a display that kept the run waiting
inline constexpr const char* kUnknownClipboard = "cliptee: %s is \"%.40s\": use one of";
inline constexpr const char* kNotBuiltWith = "this cliptee is built without %s";
inline constexpr const char* kPhraseJoin = ", and ";
inline constexpr const char* kNeitherDisplaySet = "neither WAYLAND_DISPLAY nor DISPLAY is set";
inline constexpr const char* kNeitherDisplayThere =
    "WAYLAND_DISPLAY and DISPLAY lead to no display";
inline constexpr const char* kX11NotSet = "DISPLAY is not set";
inline constexpr const char* kX11NothingThere = "DISPLAY leads to no X server";
inline constexpr const char* kX11NoAnswer =
    "the display at DISPLAY did not answer within 5 seconds";
inline constexpr const char* kWaylandNotSet = "WAYLAND_DISPLAY is not set";
inline constexpr const char* kWaylandNothingThere = "WAYLAND_DISPLAY leads to no display";
inline constexpr const char* kWaylandNoAnswer =
    "the display at WAYLAND_DISPLAY did not answer within 5 seconds";
inline constexpr const char* kNoDataControl =
    "the Wayland compositor offers no data-control (neither ext_data_control_manager_v1 nor "
    "zwlr_data_control_manager_v1)";
inline constexpr const char* kNoSeat = "the Wayland compositor offers no seat";
inline constexpr const char* kNoTerminal = "no terminal (/dev/tty: %s)";

// Linux: the display's clipboard that did not take the text.
inline constexpr const char* kX11NotOwner = "cliptee: cannot own the X11 CLIPBOARD selection";
inline constexpr const char* kWaylandNotOwner =
    "cliptee: the Wayland compositor did not take the selection";
inline constexpr const char* kServerEnded =
    "cliptee: the clipboard server ended before taking the text";
inline constexpr const char* kDisplayWentAway = "the display went away";
// make a pipe for / fork / set up, then the reason
inline constexpr const char* kCannotStart = "cliptee: cannot %s the clipboard's background process: %s";
inline constexpr const char* kMakePipe = "make a pipe for";
inline constexpr const char* kFork = "fork";
inline constexpr const char* kSetUp = "set up";

// Linux: the terminal's clipboard.
inline constexpr const char* kBadOsc52Limit = "cliptee: %s is \"%.40s\": not a number of bytes";
inline constexpr const char* kOverOsc52Limit =
    "cliptee: the terminal sequence would be %zu bytes, over %s (%zu); nothing was sent";
inline constexpr const char* kOverTmuxLimit =
    "cliptee: the terminal sequence would be %zu bytes, over tmux's limit of %zu; nothing was "
    "sent";
inline constexpr const char* kOverXtermLimit =
    "cliptee: the terminal string would be %zu bytes, over xterm's maxStringParse (%zu); "
    "nothing was sent";
inline constexpr const char* kNoSequenceMemory = "cliptee: no memory for the terminal sequence";
inline constexpr const char* kCannotWriteTerminal = "cliptee: cannot write to the terminal: %s";

}  // namespace cliptee
