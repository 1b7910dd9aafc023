// IDocumentSite: registers the document objects that open files, and adds files to the recent
// documents; IDocumentObject is what such an object implements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/guid.hpp"
#include "platform/base/unknown.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vorn/core/base/com/object.hpp"

// One entry of an open dialog's type list.
struct file_type {
  std::u16string name;
  std::u16string pattern;  // "*.a;*.b"
  friend bool operator==(const file_type&, const file_type&) = default;
};

struct IDocumentSite;

struct IDocumentObject : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{6A0F3C2E-58B1-4C5D-9E47-2B8D1F0A7C63}");

  // Offered a chosen file with the index of the type chosen in the dialog, or a recent document
  // with the key it was added with; true when taken.
  virtual bool open_document(IDocumentSite* site, std::u16string_view path, std::int32_t type_index) = 0;
  // Appends the object's file types.
  virtual void add_file_types(std::vector<file_type>& types) = 0;

 protected:
  ~IDocumentObject() = default;
};

struct IDocumentSite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{0C4901E6-9536-4929-8B25-8750D6734A4A}");

  virtual void add_document(IDocumentObject* document) = 0;
  // Removes the first registration of the object; nothing when it is not registered.
  virtual void remove_document(IDocumentObject* document) = 0;
  virtual void add_to_recent_documents(std::u16string path, std::uint32_t key, owned_icon icon) = 0;
  // Asks the object, or every registered one when null, for its file types.
  virtual void collect_file_types(IDocumentObject* document) = 0;

 protected:
  ~IDocumentSite() = default;
};

// The type list of an open dialog: an entry named `all_supported` joining every pattern with ";"
// first, then the entries; empty when there are none.
std::vector<file_type> build_file_type_list(std::vector<file_type> types, std::u16string_view all_supported);
