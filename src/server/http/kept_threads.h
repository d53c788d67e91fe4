// Threads that must end by themselves: the last owner of what one runs let go of it on that very
// thread, which cannot join itself. Such a thread is kept here instead of being detached.
//
// A detached thread can still be running while the process exits. If it ends after OpenSSL's exit
// handler has run, its per-thread state (the random generator a TLS handshake seeded, its error
// queue) is never freed, and while it runs it may use what that handler has already freed. Kept
// threads are joined at exit before OpenSSL's handler runs.
#pragma once

#include <thread>

namespace server::http {

// Keeps `thread` until the process exits, or until a later thread is kept (the earlier one is then
// joined). The thread must have nothing left to do but return: its owner is gone, and nothing
// that it waits for can outlast what is already queued on it.
void keep_until_it_ends(std::thread thread);

}  // namespace server::http
