/*
 * Runs one update check as a chain of coroutines that share the owner and its cancellation source.
 * The manifest is fetched first, and a newer installer starts downloading alongside it; the
 * promotion and the online language list are then stored and published. After that, one of three
 * branches runs: the upgrade offer if a download was started, else the updates of installed packs,
 * else a pack suggestion for the locale. Each branch waits for the UI thread before it opens a
 * message box.
 */
#include "vintrop/update/update_check.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>

#include "platform/base/utf.hpp"
#include "vintrop/update/detail/catalog_text.hpp"
#include "vintrop/update/installer_download.hpp"
#include "vintrop/update/installer_start.hpp"
#include "vorn/core/net/online_languages.hpp"
#include "vorn/ui/text/markup_escape.hpp"

namespace vintrop::update {
namespace {

using detail::catalog_format;
using quarn::details::cancellation_source;
using quarn::details::cancellation_token;
using quarn::details::future;

constexpr std::u16string_view upgrade_question =
    u"{0} version {1}.{2w2arf0}.{3w2arf0}.{4w4arf0} is available. Do you want to upgrade now?";
constexpr std::u16string_view pack_line = u"    • [[[b{0}]]]\t{1}.{2arw2f0}.{3arw2f0}.{4arw4f0}";
// {0} takes the finished pack lines, which are markup already and so go in unescaped.
constexpr std::u16string_view pack_updates_question =
    u"The following language pack updates are available:\n\n{0}\n\nDo you want to download and update them?";
constexpr std::u16string_view restart_question =
    u"Language pack downloading complete. Do you want to restart application in order to apply changes?";
constexpr std::u16string_view locale_suggestion =
    u"Language pack for \"{0}\" is available on-line. Do you want to download and use this language pack?";
constexpr std::u16string_view upgrade_failed = u"The update could not be installed.\n\n{0}";

constexpr std::int32_t yes_no_buttons = 4;
constexpr std::int32_t ok_button = 0;
constexpr std::int32_t question_icon = 2;
constexpr std::int32_t error_icon = 1;
constexpr float pack_list_tab_stop = 100.0f;

vorn::ui::message_box_options question() {
  vorn::ui::message_box_options options;
  options.button_set = yes_no_buttons;
  options.icon = question_icon;
  return options;
}

// A question the user can turn off through the check box bound to `notice`.
vorn::ui::message_box_options notice_question(bool& notice) {
  auto options = question();
  // The options keep a pointer to the caller's flag, so the flag must outlive the box; the callers
  // pass members of the live settings record.
  options.show_again = &notice;
  // A notice that is turned off counts as a No, so the callers download and open nothing.
  options.suppressed_result = IDNO;
  options.has_check_box = true;
  return options;
}

// Upgrade: the installer is downloaded and checked first, so that only a checked one is offered;
// on Yes it is started, its file removed (it runs from a copy of its own) and the main window
// closes; on any other answer its file is deleted. A failure is shown and nothing is started.
future<> offer_upgrade(update_owner& owner, vorn::update_manifest manifest,
                       std::optional<cancellation_token>& token) {
  // Moved out to be awaited here, while the rest of the manifest still supplies the version for
  // the question.
  auto download = std::move(manifest.installer_download);
  std::u16string installer;
  // Holds the error text until after the handlers, because C++ allows no co_await inside a catch
  // block and the error box has to wait for the UI thread.
  std::u16string failure;
  try {
    installer = co_await download;
  } catch (const quarn::details::operation_cancelled&) {
    // Cancellation leaves the coroutine here and so never turns into an error box.
    throw;
  } catch (const std::exception& e) {
    failure = tess::utf8_to_utf16(e.what());
  }
  if (failure.empty()) {
    co_await owner.wait_ui_ready();
    co_await owner.wait_ui_idle();
    const auto version = vorn::split_version(manifest.version);
    const std::u16string text =
        catalog_format(owner.catalog(), upgrade_question, vorn::escape_markup(owner.product_name()),
                       version.major, version.minor, version.build, version.revision);
    // Closing the box in some other way counts as declining too.
    if (owner.message_box(text, question()) != IDYES) {
      // The check itself is not to end by the cancellation it causes.
      token.reset();
      owner.cancellation().cancel();
      discard_installer(tess::utf16_to_utf8(installer));
      co_return;
    }
    try {
      start_installer(tess::utf16_to_utf8(installer));
      discard_installer(tess::utf16_to_utf8(installer));
      // Comes last, so that an installer that fails to start leaves the main window open.
      owner.close_main_window();
      co_return;
    } catch (const std::exception& e) {
      failure = tess::utf8_to_utf16(e.what());
    }
  }
  // Only failures get here. An empty path means the download gave no file; otherwise the start
  // failed and the file is still to be removed.
  if (!installer.empty()) discard_installer(tess::utf16_to_utf8(installer));
  co_await owner.wait_ui_idle();
  vorn::ui::message_box_options options;
  options.button_set = ok_button;
  options.icon = error_icon;
  owner.message_box(catalog_format(owner.catalog(), upgrade_failed, vorn::escape_markup(failure)), options);
}

// Updates of installed language packs: downloaded on Yes, then a restart is offered.
future<> offer_language_updates(update_owner& owner, std::vector<vorn::language_entry> updates,
                                std::filesystem::path pack_folder) {
  co_await owner.wait_ui_ready();
  co_await owner.wait_ui_idle();
  std::u16string lines;
  for (const auto& entry : updates) {
    // The break goes before every line but the first, so the list ends without an empty line of
    // its own.
    if (!lines.empty()) lines += u'\n';
    lines += format_packed_version(entry, owner.catalog());
  }
  auto options = notice_question(owner.notices().languageUpdateFound);
  // Lines up the versions, which follow a tab in pack_line.
  options.tab_stop = pack_list_tab_stop;
  if (owner.message_box(catalog_format(owner.catalog(), pack_updates_question, lines), options) != IDYES)
    co_return;

  auto context = std::make_shared<vorn::language_download_context>();
  context->cancel = owner.cancellation();
  context->pack_folder = std::move(pack_folder);
  // The restart is offered only after this completes; an exception here skips the question.
  co_await vorn::start_language_list_refresh(std::move(updates), context);
  co_await owner.wait_ui_idle();
  owner.restart(catalog_format(owner.catalog(), restart_question), false, true);
}

}  // namespace

bool is_newer(const vorn::version_parts& candidate, const vorn::version_parts& program) noexcept {
  return std::tie(candidate.major, candidate.minor, candidate.build, candidate.revision) >
         std::tie(program.major, program.minor, program.build, program.revision);
}

// The parameters are taken by value because the coroutine can outlive the caller's arguments.
future<vorn::update_manifest> fetch_update_manifest(std::u16string address, vorn::version_parts program,
                                                    cancellation_source cancel,
                                                    std::filesystem::path download_folder,
                                                    std::vector<std::uint8_t> installer_key) {
  auto client = vorn::com::details::make_value<vorn::details::HttpClient>();
  client->open(u"");
  // The source is copied here, since the installer download may still need it below.
  const std::string text = co_await client->get_text(std::move(address), cancel);
  vorn::update_manifest manifest = vorn::read_update_manifest(text);
  // An installer from anywhere but an https address is not even downloaded.
  if (is_newer(vorn::split_version(manifest.version), program) && is_https_address(manifest.url))
    manifest.installer_download = download_installer(client, manifest.url, std::move(cancel),
                                                     std::move(download_folder), std::move(installer_key));
  // The download is not awaited, so it may still be running; its errors surface when offer_upgrade
  // awaits it.
  co_return manifest;
}

std::u16string format_packed_version(const vorn::language_entry& entry, const vorn::string_catalog* catalog) {
  const auto version = vorn::split_version(entry.version);
  // Only the display name is escaped: the line is markup, and a name with markup characters would
  // otherwise change its look.
  return catalog_format(catalog, pack_line, vorn::escape_markup(entry.display_name), version.major,
                        version.minor, version.build, version.revision);
}

future<bool> suggest_language_pack(update_owner& owner, std::vector<vorn::language_entry> list,
                                   std::u16string name) {
  // The comparison is exact, case included, so "pt-br" does not find "pt-BR".
  const auto found = std::find_if(list.begin(), list.end(), [&](const vorn::language_entry& entry) {
    return entry.language_code == name;
  });
  if (found == list.end()) co_return false;
  co_await owner.wait_ui_idle();
  const std::u16string text =
      catalog_format(owner.catalog(), locale_suggestion, vorn::escape_markup(found->display_name));
  if (owner.message_box(text, notice_question(owner.notices().yourLanguage)) == IDYES)
    owner.show_language_settings();
  // True whatever the answer, so a user who declines "pt-BR" is not asked about "pt" next.
  co_return true;
}

future<> offer_language_pack(update_owner& owner, std::u16string locale_name) {
  if (owner.language_page_refreshed()) co_return;
  const auto list = vorn::get_online_languages();
  // The list is passed by value and stays intact for the second lookup.
  if (co_await suggest_language_pack(owner, list, locale_name)) co_return;
  // Cuts at the first dash: "zh-Hant-TW" falls back to "zh". A name without a dash has had its
  // only lookup already.
  const auto dash = locale_name.find(u'-');
  if (dash != std::u16string::npos) co_await suggest_language_pack(owner, list, locale_name.substr(0, dash));
}

future<> update_check(update_owner& owner, update_check_settings settings) {
  auto* self = co_await quarn::details::current_state;
  // Ties this coroutine to the owner's cancellation source. It is optional so that offer_upgrade
  // can undo the tie before it cancels that source.
  std::optional<cancellation_token> token;
  token.emplace(owner.cancellation(), self);
  try {
    vorn::update_manifest manifest = co_await fetch_update_manifest(
        settings.manifest_address, settings.program_version, owner.cancellation(), settings.download_folder,
        settings.installer_key);
    if (manifest.promo) owner.store_promo(*manifest.promo);
    // Must run before the manifest is moved into offer_upgrade, and before offer_language_pack
    // reads the online list.
    auto updates = vorn::set_online_languages(manifest, vorn::pack_version(settings.program_version));
    owner.publish_online_languages_changed();
    // An upgrade takes precedence: pack updates found in the same check are not offered then.
    if (manifest.installer_download)
      co_await offer_upgrade(owner, std::move(manifest), token);
    else if (!updates.empty())
      co_await offer_language_updates(owner, std::move(updates), settings.language_pack_folder);
    else
      co_await offer_language_pack(owner, settings.locale_name);
  } catch (const quarn::details::operation_cancelled&) {
    throw;
  } catch (const quarn::details::hresult_error&) {
    // HTTP errors, HRESULT and file errors: the user sees nothing.
  }
}

}  // namespace vintrop::update
