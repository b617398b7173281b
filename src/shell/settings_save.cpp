// SPDX-License-Identifier: MIT
#include "shell/settings_save.hpp"

#include <nlohmann/json.hpp>

#include "velmora/logging.hpp"
#include "core/placeholders.hpp"
#include "core/state.hpp"

namespace tarvio::shell::settings_save {
namespace {

// Carries a settings candidate through SavePorts and answers the page with JSON, either the stored
// record or a refusal in the candidate's language. settings_save keeps a snapshot of the old
// record and uses it to undo the steps already taken when the hotkeys or the file write fail.
// AppStateSavePorts supplies the half of the ports that works on the shared AppState. Once the
// file is written nothing is rolled back.
constexpr SaveTexts kEnglish{"Hotkeys must not be duplicated", "Failed to register hotkey: {key}",
                             "Failed to save settings: {error}"};
constexpr SaveTexts kSpanish{"Los atajos no pueden repetirse", "No se pudo registrar el atajo: {key}",
                             "No se pudo guardar la configuración: {error}"};
constexpr SaveTexts kJapanese{"ショートカットキーは重複できません", "ショートカットキーを登録できませんでした: {key}",
                              "設定を保存できませんでした: {error}"};
constexpr SaveTexts kGerman{"Tastenkürzel dürfen nicht doppelt vergeben werden",
                            "Tastenkürzel konnte nicht registriert werden: {key}",
                            "Einstellungen konnten nicht gespeichert werden: {error}"};
constexpr SaveTexts kChinese{"快捷键不能重复", "无法注册快捷键: {key}", "无法保存设置: {error}"};

nlohmann::ordered_json refused(std::string error) {
  nlohmann::ordered_json answer;
  answer["ok"] = false;
  answer["error"] = std::move(error);
  return answer;
}

// Only RegisterFailed is told apart; whatever else HotkeyRefusal holds gets the duplicate text, so
// a new kind of refusal needs its own branch here. In English, a failed "Ctrl+A" becomes "Failed
// to register hotkey: Ctrl+A".
std::string refusal_text(const SaveTexts& texts, const HotkeyRefusal& refusal) {
  if (const auto* failed = std::get_if<core::hotkeys::RegisterFailed>(&refusal)) {
    return core::placeholders::fill_placeholders(texts.hotkey_register_failed, {{"key", failed->accelerator}});
  }
  return std::string(texts.hotkeys_duplicated);
}

}  // namespace

// The match is on the whole tag: "de" gives German, but "de-AT" or "DE" falls through to English.
const SaveTexts& save_texts(std::string_view language) {
  if (language == "de") return kGerman;
  if (language == "ja") return kJapanese;
  if (language == "es") return kSpanish;
  if (language == "zh-CN") return kChinese;
  return kEnglish;
}

core::config::Settings AppStateSavePorts::snapshot() { return core::config::settings_snapshot(state_); }

core::config::SaveOutcome AppStateSavePorts::save(const core::config::Settings& record) {
  return core::config::save_record(state_, record);
}

void AppStateSavePorts::restore(const core::config::Settings& record) {
  std::lock_guard lock(state_.settings_mutex);
  state_.settings = record;
}

nlohmann::ordered_json settings_save(SavePorts& ports, const nlohmann::json& candidate) {
  // Must be read before the ports change anything: after a failed write the memory already holds
  // the new record, so a later snapshot could not undo it.
  const core::config::Settings current = ports.snapshot();
  const core::config::Settings next = core::config::Settings::from_value(candidate);
  const SaveTexts& texts = save_texts(next.language);

  // The refused attempt may have disturbed the bindings, so the old group is registered again.
  // That second result is dropped because the answer reports the first failure either way.
  if (auto registered = ports.register_hotkeys(next.hotkeys); !registered) {
    (void)ports.register_hotkeys(current.hotkeys);
    return refused(refusal_text(texts, registered.error()));
  }

  ports.set_launch_at_login(next.behavior.launchAtLogin);
  // The candidate is read (and checked) once, above; the record goes on as it is.
  core::config::SaveOutcome outcome = ports.save(next);
  if (!outcome.written) {
    ports.restore(current);
    ports.set_launch_at_login(current.behavior.launchAtLogin);
    (void)ports.register_hotkeys(current.hotkeys);
    return refused(core::placeholders::fill_placeholders(texts.settings_write_failed, {{"error", outcome.written.error().message}}));
  }

  // The file is already written here, so a tray failure is only logged and the answer stays ok.
  if (auto tray = ports.rebuild_tray(); !tray)
    velmora::logging::error("tarvio_app_lib::tray", "tray recreate failed", {{"err", tray.error().message}});

  nlohmann::ordered_json answer;
  answer["ok"] = true;
  // The page gets the record that save returned rather than the candidate it sent. Parsing into
  // ordered_json keeps the keys in serialized order.
  answer["config"] = nlohmann::ordered_json::parse(core::config::Settings::serialize(outcome.record));
  return answer;
}

}  // namespace tarvio::shell::settings_save
