// The engine's questions to the user: the update offer and the save question
// at quit, answered the way the window answers them.
#include <gtest/gtest.h>

#include "engine/inbox.h"
#include "engine/shutdown.h"
#include "engine_harness.h"

namespace tav::test {
namespace {

// The count check records a failure but lets the test go on, so the empty fallback keeps a missing
// question from indexing an empty vector. Taking the events also removes them, so a later call
// sees just the questions raised since.
app_event::Ask only_ask(EngineHarness& h) {
    const auto asks = h.take_events_of<app_event::Ask>();
    EXPECT_EQ(asks.size(), 1u);
    return asks.empty() ? app_event::Ask{} : asks[0];
}

void offer_update(EngineHarness& h, std::string notes) {
    // The offer travels as a worker message, and nothing happens until engine_inbox works through
    // the queue.
    h.engine.inbox_tx.send(worker_msg::UpdateCheckResult{
        UpdateInfo{"14.2.0", "https://x/y.exe", "ab", std::move(notes)}, false, false});
    engine_inbox(h.engine);
}

TEST(UpdateOffer, NotesOfBlanksOnlyGiveTheShortMessage) {
    struct Case {
        std::string notes;
        std::string text;
    };
    // Blank notes are trimmed to nothing and their paragraph goes with them. In the last case
    // "\r\n" becomes one newline, the lone "\r" also becomes a newline and the tab a space, while
    // ESC, BEL and the two-byte U+0085 each turn into U+FFFD.
    const std::vector<Case> cases = {
        {" \n\t ", "새 버전 v14.2.0이 나왔습니다. (지금 v14.1.2)\n지금 받아서 바꿀까요?"},
        {"\n 고친 점 \n", "새 버전 v14.2.0이 나왔습니다. (지금 v14.1.2)\n\n고친 점\n\n지금 받아서 바꿀까요?"},
        // The service's notes keep their lines and lose their control characters.
        {"고친 점\r\n- \x1b[31m빨강\x07\r\t끝\xC2\x85!",
         "새 버전 v14.2.0이 나왔습니다. (지금 v14.1.2)\n\n고친 점\n- \uFFFD[31m빨강\uFFFD\n "
         "끝\uFFFD!\n\n지금 받아서 바꿀까요?"},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        offer_update(h, c.notes);
        const auto ask = only_ask(h);
        EXPECT_EQ(ask.title, "업데이트");
        EXPECT_EQ(ask.text, c.text);
        EXPECT_EQ(ask.buttons, (std::vector<std::string>{"지금 업데이트", "나중에"}));
    }
}

TEST(UpdateOffer, LaterStartsNothingAndTheNextCheckAsksAgainWhileUpdateNowDownloads) {
    EngineHarness h;
    offer_update(h, "");
    answer_engine_question(h.engine, only_ask(h).question_id, question_answer::Button{1});
    EXPECT_EQ(h.ops.count("update_download 14.2.0"), 0u);

    // The same version is offered again on purpose: declining leaves no memory behind, and the new
    // question has to be answered by its own id.
    offer_update(h, "");
    answer_engine_question(h.engine, only_ask(h).question_id, question_answer::Button{0});
    EXPECT_EQ(h.ops.count("update_download 14.2.0"), 1u);
}

TEST(SaveAtQuit, AsksWithThreeButtonsAndEachAnswerDoesItsOwnThing) {
    struct Case {
        std::string label;
        QuestionAnswer answer;
        std::optional<std::string> save_error;
        std::size_t saves;
        bool quitting;
        std::size_t error_toasts;
    };
    // A failed save still counts as one attempt but leaves the program running, with the error
    // shown. Button 2 and Cancelled are different answers with the same result: no save and no
    // quit.
    const std::vector<Case> cases = {
        {"save", question_answer::Button{0}, std::nullopt, 1, true, 0},
        {"save fails", question_answer::Button{0}, std::string("저장 실패"), 1, false, 1},
        {"don't save", question_answer::Button{1}, std::nullopt, 0, true, 0},
        {"cancel", question_answer::Cancelled{}, std::nullopt, 0, false, 0},
        {"closed by the third button", question_answer::Button{2}, std::nullopt, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EngineHarness h;
        h.ops.save_error = c.save_error;
        h.engine.dirty = true;
        shutdown(h.engine, ShutdownMode::Ask, std::nullopt);
        EXPECT_FALSE(h.engine.quitting);
        const auto ask = only_ask(h);
        EXPECT_EQ(ask.title, "종료");
        EXPECT_EQ(ask.text, "저장하지 않은 변경이 있습니다. 저장할까요?");
        EXPECT_EQ(ask.buttons, (std::vector<std::string>{"저장", "저장 안 함", "취소"}));
        // Asking must have no side effect, so the save count is still zero before the answer
        // arrives.
        EXPECT_EQ(h.ops.count("save_macros"), 0u);

        answer_engine_question(h.engine, ask.question_id, c.answer);
        EXPECT_EQ(h.ops.count("save_macros"), c.saves);
        EXPECT_EQ(h.engine.quitting, c.quitting);
        std::size_t error_toasts = 0;
        for (const auto& toast : h.take_events_of<app_event::Toast>()) {
            // Matching both text and duration keeps unrelated toasts out of the count.
            error_toasts += toast.text == "저장 실패" && toast.ms == 2500 ? 1 : 0;
        }
        EXPECT_EQ(error_toasts, c.error_toasts);
    }
}

}  // namespace
}  // namespace tav::test
