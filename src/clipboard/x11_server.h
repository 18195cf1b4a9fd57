// The background process that owns the X11 CLIPBOARD selection and serves its text.
#pragma once

namespace cliptee {

// One byte on the status pipe, from the server to cliptee.
enum ServerStatus : char {
  kServerOwns = 'y',       // the selection is owned (and, after the text, served)
  kServerNoDisplay = 'd',  // the X server could not be reached
  kServerNotOwner = 'n',   // CLIPBOARD could not be owned
  kServerNoMemory = 'm',   // no room for the text
};

// Runs in the child right after fork and never returns. textFd delivers an
// 8-byte length and then the text; statusFd takes one ServerStatus once the
// selection is first owned (emptied) and one once the text is on offer.
[[noreturn]] void RunSelectionServer(int textFd, int statusFd);

}  // namespace cliptee
