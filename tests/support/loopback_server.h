#pragma once

// Start-up and shut-down of a fake server's httplib server on a free port of
// 127.0.0.1, on a thread of its own.

#include <httplib.h>

#include <chrono>
#include <thread>

namespace bk::test {

// Starts `server` (its routes already set) on `thread` and answers its port
// once it is accepting.
inline int serveOnLoopback(httplib::Server& server, std::thread& thread) {
    // One request per connection, so stopping never waits for an idle one.
    server.set_keep_alive_max_count(1);
    // The head and the body of a reply go out at once, not a delayed ACK apart.
    server.set_tcp_nodelay(true);
    const int port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

inline void stopServing(httplib::Server& server, std::thread& thread) {
    server.stop();
    thread.join();
}

}  // namespace bk::test
