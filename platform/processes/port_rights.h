#pragma once
// Whether a program this process starts may bind a low network port: ports
// below the system's first unprivileged one (net.ipv4.ip_unprivileged_port_start,
// 1024 by default) need root's rights or CAP_NET_BIND_SERVICE. A started
// program has the capability when it runs as root (this process's user, or a
// set-user-ID root file) with the capability in the bounding set, when it is
// ambient here, or when the program's file grants it (file capabilities);
// the file's set-user-ID bit and capabilities do not count on a file system
// mounted "nosuid".
#include <string>

namespace platform {

// The first port any program may bind (1024 when the system does not say).
int firstUnprivilegedPort();

// 0 when the program at `path`, started by this process, may bind every
// port; otherwise the first port it may bind (firstUnprivilegedPort()).
int firstPortAllowedTo(const std::string& path);

}  // namespace platform
