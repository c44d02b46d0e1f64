#include "engine/inbox.h"

#include <chrono>
#include <set>
#include <utility>

#include "core/overloaded.h"
#include "core/path.h"
#include "core/printable.h"
#include "core/text.h"
#include "core/utf8.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/files_internal.h"
#include "engine/setting_changes.h"
#include "engine/shutdown.h"
#include "engine/state_io.h"
#include "engine/status.h"
#include "settings/settings.h"

namespace tav {

namespace {

using namespace std::chrono_literals;

// The same file, compared component by component; two absent files match.
bool same_file(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
    if (!a || !b) return !a && !b;
    return a->compare(*b) == 0;
}

std::string update_offer_text(const UpdateInfo& offer) {
    // The notes are the service's text: shown as lines, without control characters.
    const std::string notes = printable_lines(trim_unicode(offer.notes));
    if (notes.empty()) {
        return fmt("새 버전 v{}이 나왔습니다. (지금 v{})\n지금 받아서 바꿀까요?", offer.version,
                   kProgramVersion);
    }
    return fmt("새 버전 v{}이 나왔습니다. (지금 v{})\n\n{}\n\n지금 받아서 바꿀까요?", offer.version,
               kProgramVersion, notes);
}

void on_countdown(Engine& engine, const worker_msg::Countdown& message) {
    if (!engine.active_run || engine.active_run->thread.finished() || engine.run_context->stop.load()) return;
    show_toast(engine, fmt("{}초 후 시작 · {}", message.seconds_left, engine.active_run->name), 950);
}

void on_auto_update_check(Engine& engine) {
    if (engine.quitting) return;
    if (setting_is_true(engine.settings, "auto_update")) engine.ops.start_update_check(engine, false);
}

void on_update_check_result(Engine& engine, worker_msg::UpdateCheckResult message) {
    engine.update_busy = false;
    if (!message.offer) {
        if (message.manual && !engine.auto_install_update) {
            // A check that could not reach the service must not claim that
            // this version is the newest.
            if (message.failed) {
                std::string text = "업데이트를 확인하지 못했습니다. 인터넷 연결을 확인한 뒤 다시 확인하세요.";
                if (!message.failure.empty()) text += "\n\n" + message.failure;
                show_toast(engine, std::move(text), 2500);
            } else {
                show_toast(engine, fmt("최신 버전입니다 (v{})", kProgramVersion), 1800);
            }
        }
        engine.auto_install_update = false;
        return;
    }
    if (engine.quitting) return;
    if (engine.auto_install_update) {
        engine.ops.start_update_download(engine, std::move(*message.offer));
        return;
    }
    app_event::Ask ask{
        .title = "업데이트",
        .text = update_offer_text(*message.offer),
        .buttons = {"지금 업데이트", "나중에"},
        .initial_input = std::nullopt,
        .question_id = 0,
        .danger = false,
    };
    ask_question(engine, std::move(ask),
                 [offer = std::move(*message.offer)](Engine& e, const QuestionAnswer& answer) mutable {
                     const auto* button = std::get_if<question_answer::Button>(&answer);
                     if (button && button->index == 0) e.ops.start_update_download(e, std::move(offer));
                 });
}

void on_update_download_result(Engine& engine, worker_msg::UpdateDownloadResult message) {
    engine.update_busy = false;
    if (!message.staged) {
        append_log_line(engine, fmt("업데이트 실패: {}", message.staged.error()));
        notify(engine, app_event::UpdateState{update_ui::Failed{message.staged.error()}});
        // The automatic install ends with the failed download; a later,
        // unrelated update offer is asked about again.
        engine.auto_install_update = false;
        return;
    }
    if (engine.auto_install_update) {
        notify(engine, app_event::UpdateState{update_ui::Opening{*message.staged}});
        engine.restart_after_quit = true;
        shutdown(engine, ShutdownMode::SaveFirst, engine.geometry);
        return;
    }
    notify(engine, app_event::UpdateState{update_ui::Ready{*message.staged}});
}

constexpr auto kSignInPageTrust = std::chrono::minutes(10);

void adopt_account(Engine& engine, Cloud account) {
    if (account.token != engine.cloud.token) {
        engine.cloud_sent.clear();
        engine.cloud_rev.clear();
        engine.last_sync_ms = 0;
        engine.current_file_synced = false;
    }
    engine.cloud = std::move(account);
    engine.settings["cloud_sync"] = true;
    save_state(engine);
    show_toast(engine, "로그인했습니다. 웹에 저장된 매크로를 맞춥니다", 1800);
    engine.next_sync_at = engine.now();
    notify(engine, app_event::Refresh{});
}

// Any web page can open a sign-in link, so an account is taken without asking only
// when this program sent the user to sign in a short while ago and no other account
// is connected: otherwise a page could silently switch the program to its account,
// whose next sync would receive every local macro.
bool account_needs_question(const Engine& engine, const Cloud& account) {
    const bool other_connected = !engine.cloud.token.empty() && engine.cloud.email != account.email;
    if (other_connected) return true;
    if (!engine.sign_in_page_opened_at) return true;
    return engine.now() - *engine.sign_in_page_opened_at > kSignInPageTrust;
}

void on_login_result(Engine& engine, worker_msg::LoginResult message) {
    engine.login_busy = false;
    if (!message.account) {
        show_toast(engine, std::move(message.account.error()), 2500);
        notify(engine, app_event::Refresh{});
        return;
    }
    if (!account_needs_question(engine, *message.account)) {
        engine.sign_in_page_opened_at.reset();
        adopt_account(engine, std::move(*message.account));
        return;
    }
    app_event::Ask ask{
        .title = "로그인",
        .text = fmt("{} 계정으로 연결할까요?", message.account->email),
        .buttons = {"연결", "취소"},
        .initial_input = std::nullopt,
        .question_id = 0,
        .danger = false,
    };
    ask_question(engine, std::move(ask),
                 [account = std::move(*message.account)](Engine& e, const QuestionAnswer& answer) mutable {
                     const auto* button = std::get_if<question_answer::Button>(&answer);
                     if (!button || button->index != 0) return;
                     e.sign_in_page_opened_at.reset();
                     adopt_account(e, std::move(account));
                 });
}

// The web copy's settings over the current ones: the web wins for every key
// the user has not changed during the pass; "macro_dir" and "telemetry" stay
// this PC's, "install_id" never comes from the web.
void apply_received_settings(Engine& engine, Json received, const Settings& at_start) {
    // A key that a change on the settings screen would refuse keeps this PC's value.
    std::set<std::string> refused;
    if (received.is_object()) {
        received.erase("macro_dir");
        received.erase("install_id");
        for (const auto& [key, value] : received.items()) {
            if (!received_setting_ok(key, value)) refused.insert(key);
        }
        for (const auto& key : refused) received.erase(key);
    }
    Settings merged = settings_with_defaults(received);
    for (const auto& key : refused) {
        if (const Json* local = json_find(engine.settings, key)) merged[key] = *local;
    }
    if (engine.settings.is_object()) {
        for (const auto& [key, current] : engine.settings.get_ref<const Json::object_t&>()) {
            const Json* before = json_find(at_start, key);
            if (key == "macro_dir" || key == "telemetry" || !before || !json_equal(*before, current)) {
                merged[key] = current;
            }
        }
    }
    // Rules that span keys, as the settings page keeps them: a group that breaks one
    // keeps this PC's values whole.
    for (const auto& group : refused_setting_groups(merged)) {
        for (const auto& key : group) {
            if (const Json* local = json_find(engine.settings, key)) merged[key] = *local;
        }
    }
    engine.settings_known = true;
    if (json_equal(merged, engine.settings)) return;
    engine.settings = std::move(merged);
    stop_auto_fire(engine);
    update_status_line(engine);
    engine.ops.refresh_indicators(engine);
    mark_dirty(engine);
}

// A PC that shows no macros of its own opens the account's file when a pass first
// brings files down: the one with the default name, else the one changed last.
void open_first_download(Engine& engine, const std::vector<sync_outcome::Downloaded>& downloaded) {
    if (downloaded.empty()) return;
    const bool untouched_new =
        engine.current_file && engine.macros.empty() && !engine.dirty && engine.undo_stack.empty();
    const bool nothing_open = !engine.current_file && engine.macros.empty();
    if (!nothing_open && !untouched_new) return;
    const sync_outcome::Downloaded* chosen = nullptr;
    for (const auto& file : downloaded) {
        if (same_name_ignoring_case(file_name_utf8(file.path), kDefaultMacroFileName)) {
            chosen = &file;
            break;
        }
        if (!chosen || file.at > chosen->at) chosen = &file;
    }
    if (auto text = engine.ops.import_macro_file(engine, chosen->path))
        append_log_line(engine, std::move(*text));
}

void on_sync_result(Engine& engine, worker_msg::SyncResult message) {
    engine.sync_busy = false;
    engine.sync_cancel.reset();
    if (message.token != engine.cloud.token) return;
    engine.cloud_sent = std::move(message.cloud_sent);
    engine.cloud_rev = std::move(message.cloud_rev);

    if (auto* failed = std::get_if<sync_outcome::Failed>(&message.outcome)) {
        engine.sync_failed = true;
        append_log_line(
            engine,
            fmt("웹에 저장하지 못했습니다. 인터넷이 돌아오면 자동으로 다시 올립니다. 로그인이 만료된 경우 "
                "웹에서 ‘tavrune 실행’을 다시 누르세요.\n\n{}",
                failed->message));
    } else {
        auto& done = std::get<sync_outcome::Done>(message.outcome);
        engine.last_sync_ms =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           engine.platform->wall_now().time_since_epoch())
                                           .count());
        for (auto& line : done.log_lines) append_log_line(engine, std::move(line));
        if (!engine.dirty && same_file(engine.current_file, message.file_at_start) && done.reopen) {
            // The settings travel as their own item: the copy of them inside a file
            // another PC saved is older than this PC's, which the pass just synced.
            const Settings kept = engine.settings;
            if (auto text = engine.ops.import_macro_file(engine, *done.reopen))
                append_log_line(engine, std::move(*text));
            if (!json_equal(kept, engine.settings)) {
                engine.settings = kept;
                stop_auto_fire(engine);
                update_status_line(engine);
                engine.ops.refresh_indicators(engine);
            }
        }
        // What the opened file brought is no change of the user's during the pass: the
        // account's settings that came with the pass still win over it.
        Settings at_start = std::move(message.settings_at_start);
        const Settings before_open = engine.settings;
        open_first_download(engine, done.downloaded);
        if (engine.settings.is_object() && !json_equal(before_open, engine.settings)) {
            for (const auto& [key, value] : engine.settings.items()) {
                const Json* before = json_find(before_open, key);
                const Json* started = json_find(at_start, key);
                if (before && started && json_equal(*before, *started)) at_start[key] = value;
            }
        }
        for (const auto& copy : done.web_copies) {
            show_toast(engine,
                       fmt("{} 이 양쪽에서 바뀌어 웹 것을 {} 로 옆에 두었습니다", copy.name, copy.copy),
                       4000);
        }
        if (done.settings_synced) {
            engine.local_state[std::string(kSyncedSettingsKey)] = *done.settings_synced;
            engine.settings_synced = std::move(done.settings_synced);
        }
        if (done.settings) apply_received_settings(engine, std::move(*done.settings), at_start);
        engine.sync_failed = false;
        if (done.daily_limit) {
            engine.next_sync_at = engine.now() + 3600s;
            show_toast(engine,
                       "오늘 웹에 저장할 수 있는 한도에 도달했습니다. 이 PC 에는 저장돼 있고, 한 시간 뒤 "
                       "다시 올립니다.",
                       2500);
        }
    }
    save_state(engine);
    mark_current_file_synced(engine);
    notify(engine, app_event::Refresh{});
}

void on_quit(Engine& engine) {
    save_state(engine);
    if (engine.restart_after_quit) {
        if (auto error = engine.ops.relaunch_new_version()) append_log_line(engine, std::move(*error));
    }
    notify(engine, app_event::Quit{});
}

}  // namespace

void mark_current_file_synced(Engine& engine) {
    engine.current_file_synced = false;
    if (!engine.current_file) return;
    const std::string name = file_name_utf8(*engine.current_file);
    if (name.empty() || !utf8_valid(name)) return;
    engine.current_file_synced = engine.cloud_sent.contains(name);
}

bool engine_inbox(Engine& engine) {
    for (;;) {
        auto received = engine.inbox_rx.try_recv();
        if (!received) return false;
        if (std::holds_alternative<worker_msg::Quit>(*received)) {
            on_quit(engine);
            return true;
        }
        std::visit(
            Overloaded{
                [](worker_msg::Quit&) {},
                [&](worker_msg::Countdown& m) { on_countdown(engine, m); },
                [&](worker_msg::AutoUpdateCheck&) { on_auto_update_check(engine); },
                [&](worker_msg::UpdateCheckResult& m) { on_update_check_result(engine, std::move(m)); },
                [&](worker_msg::UpdateDownloadResult& m) { on_update_download_result(engine, std::move(m)); },
                [&](worker_msg::LoginResult& m) { on_login_result(engine, std::move(m)); },
                [&](worker_msg::SyncResult& m) { on_sync_result(engine, std::move(m)); },
            },
            *received);
    }
}

}  // namespace tav
