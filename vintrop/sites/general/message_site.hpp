// IMessageSite (the main window's message pre-translation) and IMessageHandlerSite, through which
// extensions take part in it with an IMessageHandler.
#pragma once

#include "platform/base/guid.hpp"
#include "platform/base/unknown.hpp"
#include "platform/window/messages.hpp"
#include "vorn/core/base/com/object.hpp"

struct IMessageHandler : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{3E7B1D94-0C2A-4F68-A5D3-91C8E6B2470F}");
  // True when the handler consumed the message.
  virtual bool pre_translate(MSG* message) = 0;

 protected:
  ~IMessageHandler() = default;
};

struct IMessageSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{2C5F45E9-1275-4115-895D-F03165AEB4E5}");
  // True when the message was consumed.
  virtual bool pre_translate(MSG* message) = 0;

 protected:
  ~IMessageSite() = default;
};

// Pre-translation offers every message to the handlers in registration order first.
struct IMessageHandlerSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{907E8FE5-2DCD-4239-A8A3-84E4166E3348}");
  virtual void add_message_handler(IMessageHandler* handler) = 0;
  // Removes the first registration of the handler; nothing when it is not registered.
  virtual void remove_message_handler(IMessageHandler* handler) = 0;

 protected:
  ~IMessageHandlerSite() = default;
};
