// document_site_impl<T>: the main window's part that implements IDocumentSite: it keeps the
// registered document objects and gathers their file types.
//
// The owner T (the main window) provides, on the context its `sites()` returns:
//   void site_add_recent_document(std::u16string path, std::uint32_t key, owned_icon& icon,
//                                 std::u16string text);     may take the icon; what it leaves is
//                                                          destroyed
//   void site_documents_changed();                         a document object was added or removed
//   const vorn::string_catalog* site_catalog();            null: English texts
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vintrop/sites/general/detail/registrations.hpp"
#include "vintrop/sites/general/document_site.hpp"
#include "vintrop/sites/general/site_ui_impl.hpp"

namespace vintrop::sites {

inline constexpr std::uint32_t all_supported_text_id = 0x2351A04Au;

template <class T>
class document_site_impl : public vorn::com::details::intermediate<T, IDocumentSite> {
 public:
  const vorn::interface_vector<IDocumentObject>& documents() const noexcept { return documents_.list(); }
  // Called when the main window is destroyed.
  void release_documents() { documents_.clear(); }

  // The open dialog's type list from the object, or from every registered one when null.
  std::vector<file_type> file_type_list(IDocumentObject* document) {
    std::vector<file_type> types;
    if (document) {
      document->add_file_types(types);
    } else {
      for (const auto& d : documents_.list()) d->add_file_types(types);
    }
    return build_file_type_list(std::move(types), catalog_text(this->self().sites().site_catalog(),
                                                               all_supported_text_id, u"All Supported"));
  }

  void add_document(IDocumentObject* document) override {
    documents_.add(document);
    this->self().sites().site_documents_changed();
  }
  void remove_document(IDocumentObject* document) override {
    documents_.remove(document);
    this->self().sites().site_documents_changed();
  }

  void add_to_recent_documents(std::u16string path, std::uint32_t key, owned_icon icon) override {
    this->self().sites().site_add_recent_document(std::move(path), key, icon, std::u16string());
  }

  void collect_file_types(IDocumentObject* document) override { file_type_list(document); }

 private:
  detail::registrations<IDocumentObject> documents_;
};

}  // namespace vintrop::sites
