#pragma once
// Writing to a pipe or socket whose reader has gone raises SIGPIPE, whose default ends the
// process. Every part of the program that writes to a peer (the bridge's connections, the
// OCR worker's input pipe) wants a write error instead, whether or not the other part has
// started yet, so each calls this before its first write.
namespace vkr::platform {

// Replaces the default SIGPIPE action with a handler that does nothing. A handler (rather
// than ignoring the signal) is reset by exec, so the programs we start still get the
// default. A disposition someone else already chose is left alone. Safe to call often.
void make_broken_pipes_harmless();

}  // namespace vkr::platform
