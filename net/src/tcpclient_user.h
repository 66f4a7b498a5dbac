// The synchronous request client of the recogniser protocol: requests and replies are
// MessageHeader envelopes. Include where the protocol library is linked.
#pragma once

#include "nimbrel_protocol_lite.pb.h"
#include "tcpclient_synch.h"

using TcpClientUser = BasicTcpClientUser<nimbrel::protocol::MessageHeader>;
