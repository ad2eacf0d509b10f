// The check every online service passes when it is taken down while a server holds its
// request: quitting never waits on the network.
#pragma once

#include "TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>

namespace tvp::test
{

// How long taking a service down may take while its server holds a request. A request
// that is not ended holds on for its whole time-out (15 s and more), one that is ended
// takes milliseconds: the bound lies far from both.
inline constexpr int quitBoundMs = 2000;

// For each way of holding a client: `begin` starts a request of the service at the
// server's address (and returns once it is under way); `quit` takes the service down.
// Quitting must return within the bound, with the request's connection closed.
inline void expectQuittingEndsTheRequest (const std::function<void (const std::string& base)>& begin,
                                          const std::function<void()>& quit,
                                          std::initializer_list<StallingServer::Mode> modes = {
                                              StallingServer::Mode::silent, StallingServer::Mode::slow,
                                              StallingServer::Mode::endless })
{
    for (const auto mode : modes)
    {
        SCOPED_TRACE (StallingServer::name (mode));
        StallingServer server (mode);
        begin (server.base());
        ASSERT_TRUE (StallingServer::waitFor (server.requested, 10000)) << "the request never reached the server";

        const auto start = std::chrono::steady_clock::now();
        quit();
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
        EXPECT_LT (tookMs, quitBoundMs) << "quitting waited on the network";
        EXPECT_TRUE (StallingServer::waitFor (server.clientLeft, quitBoundMs)) << "the request's connection stayed open";
    }
}

} // namespace tvp::test
