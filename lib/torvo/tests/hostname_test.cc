/*
 * Looks up the loopback host by name and by dotted address, expecting the same single IPv4 result
 * from both, and checks that missing arguments give null.
 */
#include "torvo_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TorvoGetHostByName, LoopbackNameAndDottedAddress) {
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    torvo_hostbuf buf;
    struct hostent* he = torvo_gethostbyname(host, &buf);
    ASSERT_NE(he, nullptr);
    ASSERT_NE(he->h_name, nullptr);
    EXPECT_GT(strlen(he->h_name), 0u);
    EXPECT_EQ(he->h_addrtype, AF_INET);
    EXPECT_EQ(he->h_length, 4);
    ASSERT_NE(he->h_addr_list[0], nullptr);
    char text[INET_ADDRSTRLEN];
    // Converting to text checks all four address bytes and their network order at once.
    inet_ntop(AF_INET, he->h_addr_list[0], text, sizeof text);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(he->h_aliases[0], nullptr);
  }
}

TEST(TorvoGetHostByName, RefusesMissingArguments) {
  torvo_hostbuf buf;
  EXPECT_EQ(torvo_gethostbyname(nullptr, &buf), nullptr);
  // An empty name is refused just like a null one.
  EXPECT_EQ(torvo_gethostbyname("", &buf), nullptr);
  EXPECT_EQ(torvo_gethostbyname("localhost", nullptr), nullptr);
}

}  // namespace
