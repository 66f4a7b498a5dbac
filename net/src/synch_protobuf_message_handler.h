// The handler side of the synchronous request client: frames that arrive on its connection
// become the reply of the request that waits for one. Loop thread only.
#pragma once

#include "event_handler.h"

class SynchRequestClient;

class SynchProtobufMessageHandler : public network::EventHandler {
 public:
  explicit SynchProtobufMessageHandler(SynchRequestClient *user) : user_(user) {}
  int OnConnect(network::HandlerContext *context, network::MessageList *replies) override;
  int OnMessage(network::HandlerContext *context, network::MessageList *replies) override;
  void OnError(network::MessageList *replies) override;
  void OnTimeout() override;
  void OnClose() override;

 private:
  SynchRequestClient *user_;
  network::SessionId session_ = network::kInvalidSessionId;
};

class SynchProtobufHandlerFactory : public network::HandlerFactory {
 public:
  explicit SynchProtobufHandlerFactory(SynchRequestClient *user) : user_(user) {}
  // Each session owns the handler made for it; the factory only remembers the last one.
  network::EventHandler *CreateHandler() override {
    last_ = new SynchProtobufMessageHandler(user_);
    return last_;
  }

 private:
  SynchProtobufMessageHandler *last_ = nullptr;
  SynchRequestClient *user_;
};
