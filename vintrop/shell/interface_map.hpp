// The main window's interface table: every identifier it answers, sorted by the identifier read
// as two unsigned 64-bit little-endian numbers, each with the part (interface subobject) that
// answers it. Identifiers of one part share that part's pointer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/base/guid.hpp"

namespace vintrop::shell {

enum class site_part : std::uint8_t {
  command_site,     // ICommandSiteEx, ICommandSiteCustomize; also the identity (IUnknown)
  activator,        // IActivator, IActivator2
  delayed,          // IDelayedSite
  vector_icons,     // IVectorSite, IVectorSite2
  settings_site,    // ISettingsSite
  aggregator,       // IAggregator
  theme,            // IThemeSite
  nsm,              // INsmSite
  toolbar,          // IToolbarSite
  focus,            // IFocusSite
  help,             // IHelpSite
  site_ui,          // ISite, ISiteUI
  dockable,         // IDockableSite
  document,         // IDocumentSite
  async,            // IAsyncSite
  message,          // IMessageSite
  message_handler,  // IMessageHandlerSite
  child_frame,      // IChildFrameSite
  settings_helper,  // ISettingsHelperSite
  promo,            // IPromoSite
  workspace,        // IWorkspaceSite
};

struct interface_entry {
  IID iid;
  site_part part;
};

// Bytes 0-7 of the identifier as an unsigned little-endian number, then bytes 8-15.
constexpr bool iid_less(const IID& a, const IID& b) noexcept {
  auto low = [](const IID& g) {
    return std::uint64_t(g.Data1) | std::uint64_t(g.Data2) << 32 | std::uint64_t(g.Data3) << 48;
  };
  auto high = [](const IID& g) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | g.Data4[i];
    return v;
  };
  return low(a) != low(b) ? low(a) < low(b) : high(a) < high(b);
}

inline constexpr std::array<interface_entry, 25> interface_table{{
    {make_guid("{2C5F45E9-1275-4115-895D-F03165AEB4E5}"), site_part::message},
    {make_guid("{907E8FE5-2DCD-4239-A8A3-84E4166E3348}"), site_part::message_handler},
    {make_guid("{EB6989B4-88E8-423C-841E-59386EBA54A0}"), site_part::child_frame},
    {make_guid("{5F750CCA-73A8-42D2-A01B-0769426AC2E5}"), site_part::delayed},
    {make_guid("{1B383122-9D98-42FB-885A-5F2F68D73AF8}"), site_part::settings_site},
    {make_guid("{0FCD6716-E50E-438B-BB43-A053D0505C1C}"), site_part::toolbar},
    {make_guid("{9960A7FF-CF22-4418-8C88-79DDD1D87FA0}"), site_part::vector_icons},
    {make_guid("{89981E91-0CB1-4438-8D16-02A4EF18B44C}"), site_part::aggregator},
    {make_guid("{C8009E68-1540-4467-BA76-4D2AB568D5CA}"), site_part::theme},
    {make_guid("{5993DD27-1987-4825-A966-9CC2E16006BF}"), site_part::nsm},
    {make_guid("{BA8D7870-B0FC-485B-9582-F632BA8FBE27}"), site_part::site_ui},
    {make_guid("{A13FB36F-CEF5-4896-B193-4F9B721FBEFE}"), site_part::async},
    {make_guid("{D760629B-307B-48C0-BD44-994629644AF1}"), site_part::settings_helper},
    {make_guid("{303571BC-0C63-4903-BBF7-8302886B1DF2}"), site_part::activator},
    {make_guid("{16C5A627-A632-4905-8A49-8ACD2369004E}"), site_part::dockable},
    {make_guid("{0C4901E6-9536-4929-8B25-8750D6734A4A}"), site_part::document},
    {make_guid("{0AD0E003-7E07-4944-A7D7-6B31178ED05B}"), site_part::command_site},
    {make_guid("{736B6852-1D3C-4A40-BBC4-7D2DCC17F8E1}"), site_part::command_site},
    {make_guid("{030BB5B6-86E5-4A9F-8D1B-C19728ABEF9E}"), site_part::site_ui},
    {make_guid("{783F79BD-822E-4C5E-804A-B8FB56305F87}"), site_part::promo},
    {make_guid("{B64BED29-2688-4C68-B279-E8806573B668}"), site_part::vector_icons},
    {make_guid("{4E257633-202F-4C6F-BFD9-6CB53B2A3644}"), site_part::focus},
    {make_guid("{26F4EBEA-2814-4D3B-833D-591B501FD37B}"), site_part::activator},
    {make_guid("{D98EEF1F-3FD5-4E34-8EAC-33CFDA743875}"), site_part::help},
    {make_guid("{8D96FDA6-2A5A-4F7C-A586-92A96D4913E8}"), site_part::workspace},
}};

static_assert(std::is_sorted(interface_table.begin(), interface_table.end(),
                             [](const interface_entry& a, const interface_entry& b) {
                               return iid_less(a.iid, b.iid);
                             }),
              "the interface table must stay sorted for its binary search");

// The part answering `riid`, or null.
constexpr const interface_entry* find_interface_entry(const IID& riid) noexcept {
  auto it = std::lower_bound(interface_table.begin(), interface_table.end(), riid,
                             [](const interface_entry& e, const IID& id) { return iid_less(e.iid, id); });
  return it != interface_table.end() && it->iid == riid ? &*it : nullptr;
}

}  // namespace vintrop::shell
