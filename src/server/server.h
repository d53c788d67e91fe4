// The mobile access server's state, as the shell keeps it for the server commands.
#pragma once

#include <memory>
#include <mutex>

#include "server/auth/pairing.h"

namespace server {

// The running HTTPS server with its port and certificate; defined with the server itself.
struct RunningServer;

// Lives for the whole process as the shell's managed state. Where both locks are needed, the
// running server's lock is taken first, then the pairing state's.
class ServerManager {
 public:
  // A manager with no invite pending and no server running. Does no I/O.
  static std::shared_ptr<ServerManager> create();

  // Guards running().
  std::mutex& running_mutex() { return running_mutex_; }
  // The running server, or none. Read or replace it only while holding running_mutex().
  std::shared_ptr<RunningServer>& running() { return running_; }

  // The one pairing state of the process; the server's request handlers share it.
  const std::shared_ptr<auth::PairingState>& pairing() const { return pairing_; }

 private:
  ServerManager() = default;

  std::mutex running_mutex_;
  std::shared_ptr<RunningServer> running_;
  std::shared_ptr<auth::PairingState> pairing_ = std::make_shared<auth::PairingState>();
};

}  // namespace server
