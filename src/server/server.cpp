#include "server/server.h"

namespace server {

std::shared_ptr<ServerManager> ServerManager::create() {
  return std::shared_ptr<ServerManager>(new ServerManager());
}

}  // namespace server
