/*
 * Relays the events of one connection to its SynchRequestClient. OnConnect remembers the session
 * id and installs the frame decoder, and OnMessage passes each decoded frame on with that id.
 * Error, close and time-out report the end of the connection as kConnectionLost or kTimeout.
 */
#include "synch_protobuf_message_handler.h"

#include "logger.h"
#include "tcpclient_synch.h"

int SynchProtobufMessageHandler::OnConnect(network::HandlerContext *context,
                                           network::MessageList * /*replies*/) {
  LOG_DEBUG("receive a connection to %s:%d", context->local_address, context->local_port);
  // Every later report is tagged with this id, so the client can tell the replies and ends of an
  // older session apart.
  session_ = context->session_id;
  context->SetDecoder(new network::DefaultMessageDecoder());
  user_->OnConnected();
  return 0;
}

int SynchProtobufMessageHandler::OnMessage(network::HandlerContext *context,
                                           network::MessageList * /*replies*/) {
  network::MessageDecoder *d = context->decoder;
  LOG_INFO("SynchProtobufMessageHandler received len:%d", static_cast<int>(d->FrameLength()));
  user_->OnReplyFrame(session_, d->FrameData(), d->FrameLength());
  d->ReleaseFrame();
  return 0;
}

void SynchProtobufMessageHandler::OnError(network::MessageList * /*replies*/) {
  LOG_DEBUG("ProtobufMessageHandler OnError");
  user_->OnConnectionEnd(session_, SynchRequestClient::kConnectionLost);
}

void SynchProtobufMessageHandler::OnTimeout() {
  LOG_DEBUG("ProtobufMessageHandler OnTimeout");
  user_->OnConnectionEnd(session_, SynchRequestClient::kTimeout);
}

void SynchProtobufMessageHandler::OnClose() {
  LOG_DEBUG("ProtobufMessageHandler OnClose");
  user_->OnConnectionEnd(session_, SynchRequestClient::kConnectionLost);
}
