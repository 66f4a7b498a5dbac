// Our client against a peer written independently in Python with python3-protobuf.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tcpclient_synch.h"
#include "wire_test.pb.h"

namespace {

using Client = BasicTcpClientUser<morvik::nettest::Probe>;

TEST(PythonPeer, AnswersOurFramesAndWeParseItsReplies) {
  const std::string cmd = "/usr/bin/python3 " MORVIK_SOURCE_DIR
                          "/net/tests/py_frame_peer.py " MORVIK_SOURCE_DIR "/net/tests/proto";
  FILE *peer = popen(cmd.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  int port = 0;
  ASSERT_EQ(fscanf(peer, "%d", &port), 1);
  {
    Client c("127.0.0.1", port);
    const std::string body("\x00\x01\x02 binary \xff", 13);
    for (int seq = 1; seq <= 3; ++seq) {
      c.ResetMessages();
      c.request->set_name("req" + std::to_string(seq));
      c.request->set_body(body);
      c.request->set_seq(seq);
      ASSERT_EQ(c.Request(60), 0) << seq;
      EXPECT_EQ(c.response->name(), "py:req" + std::to_string(seq));
      EXPECT_EQ(c.response->body(), std::string(body.rbegin(), body.rend()));
      EXPECT_EQ(c.response->seq(), seq + 1);
    }
    // A zero-length reply carries no name and does not parse.
    c.ResetMessages();
    c.request->set_name("empty");
    EXPECT_EQ(c.Request(60), 1);
  }  // closing the connection ends the peer
  EXPECT_EQ(pclose(peer), 0);
}

}  // namespace
