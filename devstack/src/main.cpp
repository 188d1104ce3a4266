// velmora-devstack: the local stand-in for the hosted backend.
#include "admin.h"
#include "jwt.h"
#include "server.h"
#include "settings.h"

#include <arpa/inet.h>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binding to port 0 lets the kernel choose an unused loopback port, and getsockname reads the
// choice back. The port goes to stdout and errors to stderr, so a script can capture the number
// alone. The socket is closed before returning, so the port is not reserved for whoever uses it
// next.
int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::cerr << "velmora-devstack: no free port: " << std::strerror(errno) << "\n";
        return 1;
    }
    std::cout << ntohs(addr.sin_port) << "\n";
    close(fd);
    return 0;
}

int usage()
{
    std::cerr << "usage: velmora-devstack serve|migrate|seed|anon-key|free-port\n"
                 "Settings come from VELMORA_* environment variables (see devstack/README.md).\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return usage();
    const std::string command = argv[1];
    try {
        // Handled before the settings are read, so this command does not depend on the
        // environment.
        if (command == "free-port")
            return free_port();
        const auto settings = devstack::Settings::from_env();
        if (command == "serve")
            return devstack::serve(settings);
        if (command == "migrate") {
            devstack::migrate(settings);
            return 0;
        }
        if (command == "seed") {
            devstack::seed(settings);
            return 0;
        }
        if (command == "anon-key") {
            std::cout << devstack::jwt::anon_key(settings.jwt_secret) << "\n";
            return 0;
        }
    } catch (const std::exception& e) {
        // Exceptions from settings or a command end as one line on stderr and exit code 1,
        // distinct from the 2 for wrong usage.
        std::cerr << "velmora-devstack " << command << ": " << e.what() << "\n";
        return 1;
    }
    return usage();
}
