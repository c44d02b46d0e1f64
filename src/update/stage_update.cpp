#include "update/stage_update.h"

#include <charconv>

#include "core/exe_dir.h"
#include "core/path.h"
#include "core/printable.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/thread.h"
#include "core/utf8.h"
#include "core/web_origin.h"
#include "engine/app_event.h"
#include "engine/engine.h"
#include "log/run_log.h"
#include "update/update_check.h"

namespace tav::update {

namespace {

bool digests_match(std::string_view expected, std::string_view actual) {
    if (expected.size() != actual.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(expected[i]) != lower(actual[i])) return false;
    }
    return true;
}

std::string first_chars(std::string_view text, std::size_t n) {
    return std::string(utf8_truncate_chars(text, n));
}

// Steps 3 to 15; the caller removes the leftovers and logs.
std::optional<std::string> download_and_stage(const web::WebTarget& target, tvr::AtomicFileOps& files,
                                              const StagingPaths& paths, const UpdateInfo& info,
                                              const ProgressFn& progress, std::chrono::seconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    web::HttpRequest request;
    request.method = "GET";
    request.url = info.url;
    request.headers = {{"User-Agent", "tavrune"}};
    request.deadline = deadline;
    auto sent = target.client->send(request);
    if (!sent) return "내려받기 실패: " + sent.error();
    web::HttpReply& reply = **sent;
    const int status = reply.status();
    if (status >= 400 && status <= 599) return fmt("내려받기 실패: 서버가 거절했습니다 ({}).", status);
    if (status < 200 || status > 299) return fmt("서버가 거절했습니다 ({}).", status);

    const std::uint64_t total = parse_content_length(reply.header("content-length"));
    if (progress) progress(0, total);
    auto last_report = Clock::now();

    files.remove_quietly(paths.download);
    if (auto created = files.create_new(paths.download); !created) return created.error().text;

    Sha256 digest;
    std::uint64_t received = 0;
    for (;;) {
        if (Clock::now() >= deadline) return std::string("내려받기 실패: 응답 시간이 초과되었습니다.");
        auto chunk = reply.read(kDownloadChunk);
        if (!chunk) return "내려받기 실패: " + chunk.error();
        if (chunk->empty()) break;
        received += chunk->size();
        if (received > kUpdateSizeLimit) return std::string("업데이트 파일이 너무 큽니다.");
        digest.update(*chunk);
        if (auto written = files.write_all(*chunk); !written) return written.error().text;
        if (progress && Clock::now() - last_report >= kProgressInterval) {
            progress(received, total);
            last_report = Clock::now();
        }
    }
    if (progress) progress(received, std::max(total, received));

    const std::string actual = digest.finish_hex();
    if (!digests_match(info.sha256, actual)) {
        // The expected digest is the manifest's text as it came.
        return fmt("받은 파일의 해시가 다릅니다 (기대 {}…, 받음 {}…)",
                   first_chars(printable_text(info.sha256), 12), first_chars(actual, 12));
    }
    if (received == 0) return std::string("받은 업데이트 파일이 비어 있습니다.");
    if (auto flushed = files.flush_to_disk(); !flushed) return flushed.error().text;
    files.close();
    if (auto moved = files.rename_replace(paths.download, paths.staged); !moved) {
        return "받은 파일을 놓지 못했습니다: " + moved.error().text;
    }

    const std::string reservation = fmt("{}\n{}\n", path_to_utf8(paths.staged), info.version);
    files.remove_quietly(paths.pending_tmp);
    auto written = files.create_new(paths.pending_tmp);
    if (written) written = files.write_all(reservation);
    if (written) written = files.flush_to_disk();
    files.close();
    if (written) written = files.rename_replace(paths.pending_tmp, paths.pending);
    if (!written) return "예약을 쓰지 못했습니다: " + written.error().text;
    return std::nullopt;
}

}  // namespace

StagingPaths staging_paths(const std::filesystem::path& data_dir, const std::string& version) {
    const std::string staged = "tavrune_v" + version + ".exe.part";
    return StagingPaths{data_dir / path_from_utf8(staged + ".download"), data_dir / path_from_utf8(staged),
                        data_dir / path_from_utf8("update.pending.tmp"), data_dir / path_from_utf8("update.pending")};
}

std::uint64_t parse_content_length(const std::optional<std::string>& value) {
    if (!value || value->empty()) return 0;
    std::string_view text = *value;
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return n;
}

std::optional<std::string> stage_update_on(const web::WebTarget& target,
                                           const std::filesystem::path& data_dir, tvr::AtomicFileOps& files,
                                           const UpdateInfo& info, const ProgressFn& progress,
                                           std::chrono::seconds timeout) {
    if (!version_text_ok(info.version) || !info.url.starts_with(target.origin + "/") || info.sha256.empty()) {
        return std::string("업데이트 정보를 읽지 못했습니다.");
    }
    const StagingPaths paths = staging_paths(data_dir, info.version);
    auto failure = download_and_stage(target, files, paths, info, progress, timeout);
    files.close();
    files.remove_quietly(paths.download);
    files.remove_quietly(paths.pending_tmp);
    log_update_event(data_dir, failure ? *failure : fmt("{} 을 받아 뒀습니다 — 다시 시작하면 바뀝니다", info.version));
    return failure;
}

std::optional<std::string> stage_update(const UpdateInfo& info, const ProgressFn& progress) {
    const auto files = tvr::make_platform_file_ops();
    return stage_update_on(web::system_web_target(), exe_dir(), *files, info, progress);
}

void start_update_download(Engine& engine, const web::WebTarget& target, UpdateInfo info) {
    if (engine.update_busy) return;
    notify(engine, app_event::UpdateState{update_ui::Downloading{0, 0}});
    auto thread = spawn_thread(
        engine.platform->threads(), "tavrune-update",
        [inbox = engine.inbox_tx, notifier = engine.notifier, target, data_dir = engine.data_dir,
         info = std::move(info)]() mutable {
            const auto files = tvr::make_platform_file_ops();
            auto failure = stage_update_on(target, data_dir, *files, info, [&](std::uint64_t done, std::uint64_t total) {
                if (notifier) notify_app(*notifier, app_event::UpdateState{update_ui::Downloading{done, total}});
            });
            worker_msg::UpdateDownloadResult result{failure ? std::expected<std::string, std::string>(
                                                                  std::unexpected(std::move(*failure)))
                                                            : std::expected<std::string, std::string>(info.version)};
            (void)inbox.send(WorkerMessage{std::move(result)});
        });
    if (!thread) {
        notify(engine, app_event::UpdateState{update_ui::Failed{
                           "작업을 시작하지 못했습니다. 프로그램을 다시 열고 시도하세요.\n\n" + thread.error().full_text()}});
        return;
    }
    engine.workers.push_back(std::move(*thread));
    engine.update_busy = true;
}

}  // namespace tav::update
