// message_site_impl<T> and message_handler_site_impl<T>: the main window's parts that implement
// IMessageSite (its pre-translation) and IMessageHandlerSite (the extensions' message handlers,
// which pre-translation asks first).
//
// The owner T (the main window) provides, on the context its `sites()` returns, for
// message_site_impl:
//   bool site_pre_translate(MSG* message);                 true when the message was consumed
#pragma once

#include "vintrop/sites/general/detail/registrations.hpp"
#include "vintrop/sites/general/message_site.hpp"

namespace vintrop::sites {

template <class T>
class message_site_impl : public vorn::com::details::intermediate<T, IMessageSite> {
 public:
  bool pre_translate(MSG* message) override { return this->self().sites().site_pre_translate(message); }
};

template <class T>
class message_handler_site_impl : public vorn::com::details::intermediate<T, IMessageHandlerSite> {
 public:
  // Offers the message to the handlers in registration order; true when one consumed it.
  bool offer_to_handlers(MSG* message) {
    // A handler may register or remove handlers while it runs.
    const auto handlers = handlers_.list();
    for (const auto& h : handlers)
      if (h->pre_translate(message)) return true;
    return false;
  }
  // Called when the main window is destroyed.
  void release_handlers() { handlers_.clear(); }

  void add_message_handler(IMessageHandler* handler) override { handlers_.add(handler); }
  void remove_message_handler(IMessageHandler* handler) override { handlers_.remove(handler); }

 private:
  detail::registrations<IMessageHandler> handlers_;
};

}  // namespace vintrop::sites
