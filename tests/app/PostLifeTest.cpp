#include "app/PostLife.h"

#include <gtest/gtest.h>
#include <string>

namespace {

constexpr TPostState AllStates[] = {TPostState::Idle,    TPostState::Saving,
                                    TPostState::Waiting, TPostState::WritingAndFilling,
                                    TPostState::Writing, TPostState::Filling};
constexpr TPostEvent AllEvents[] = {TPostEvent::Post,      TPostEvent::Stop,       TPostEvent::SlotChange,
                                    TPostEvent::Close,     TPostEvent::SaveEnded,  TPostEvent::Reply,
                                    TPostEvent::ReplyAway, TPostEvent::WriteEnded, TPostEvent::FillEnded,
                                    TPostEvent::Failure};

// A step written as "Next action action...", actions among send abort write fill drop end.
std::string Describe(TPostStep step)
{
    std::string s = PostStateName(step.Next);
    const std::pair<unsigned, const char*> names[] = {{PostSend, "send"},        {PostAbort, "abort"},
                                                      {PostWrite, "write"},      {PostFill, "fill"},
                                                      {PostDropDisplay, "drop"}, {PostEnd, "end"}};
    for (const auto& [bit, name] : names)
        if (step.Actions & bit) s += std::string(" ") + name;
    return s;
}

// Every state against every event: where the post goes and what the window does on the way.
// Columns: Post, Stop, SlotChange, Close, SaveEnded, Reply, ReplyAway, WriteEnded, FillEnded, Failure.
const char* const Expected[6][10] = {
    /* Idle */
    {"Saving", "Idle", "Idle", "Idle", "Idle", "Idle", "Idle", "Idle", "Idle", "Idle"},
    /* Saving */
    {"Saving", "Idle end", "Saving", "Idle", "Waiting send", "Saving", "Saving", "Saving", "Saving",
     "Idle end"},
    /* Waiting */
    {"Waiting", "Idle abort end", "Waiting", "Idle abort", "Waiting", "WritingAndFilling write fill",
     "Writing write", "Waiting", "Waiting", "Idle end"},
    /* WritingAndFilling */
    {"WritingAndFilling", "Writing drop", "Writing drop", "Idle drop", "WritingAndFilling",
     "WritingAndFilling", "WritingAndFilling", "Filling", "Writing", "Idle drop end"},
    /* Writing */
    {"Writing", "Writing", "Writing", "Idle", "Writing", "Writing", "Writing", "Idle end", "Writing",
     "Idle drop end"},
    /* Filling */
    {"Filling", "Idle drop end", "Idle drop end", "Idle drop", "Filling", "Filling", "Filling", "Filling",
     "Idle end", "Idle drop end"},
};

TEST(PostLife, EveryStateAgainstEveryEvent)
{
    for (int s = 0; s < 6; ++s)
        for (int e = 0; e < 10; ++e) {
            SCOPED_TRACE(std::string(PostStateName(AllStates[s])) + " + " + PostEventName(AllEvents[e]));
            EXPECT_EQ(Describe(PostStep(AllStates[s], AllEvents[e])), Expected[s][e]);
        }
}

// What must hold whatever the table says in detail.
TEST(PostLife, EveryRunningPostEndsOnceAndClosingAlwaysEnds)
{
    for (TPostState s : AllStates)
        for (TPostEvent e : AllEvents) {
            SCOPED_TRACE(std::string(PostStateName(s)) + " + " + PostEventName(e));
            const TPostStep step = PostStep(s, e);
            const bool ends = s != TPostState::Idle && step.Next == TPostState::Idle;
            // The button comes back with PostEnded on every end but closing's.
            EXPECT_EQ(bool(step.Actions & PostEnd), ends && e != TPostEvent::Close);
            if (e == TPostEvent::Close) {
                EXPECT_EQ(step.Next, TPostState::Idle);
            }
            // Only a waiting exchange is abandoned, and a reply in its file never is.
            if (step.Actions & PostAbort) {
                EXPECT_EQ(s, TPostState::Waiting);
            }
            if (s == TPostState::WritingAndFilling || s == TPostState::Writing) {
                EXPECT_TRUE(step.Next != TPostState::Idle || e == TPostEvent::Close ||
                            e == TPostEvent::WriteEnded || e == TPostEvent::Failure);
            }
        }
}

// The road of a post whose display is stopped: the button, and the steps the window takes.
TEST(PostLife, APostStoppedDuringItsDisplayEndsWhenTheReplyIsInItsFile)
{
    TPostLife life;
    EXPECT_EQ(life.ButtonCaption(), QStringLiteral("Post"));
    EXPECT_EQ(life.ButtonEvent(), TPostEvent::Post);
    const std::pair<TPostEvent, unsigned> road[] = {
        {TPostEvent::Post, 0u},
        {TPostEvent::SaveEnded, unsigned(PostSend)},
        {TPostEvent::Reply, unsigned(PostWrite | PostFill)},
        {TPostEvent::Stop, unsigned(PostDropDisplay)},
        {TPostEvent::Stop, 0u},
        {TPostEvent::WriteEnded, unsigned(PostEnd)},
    };
    for (const auto& [event, actions] : road) {
        SCOPED_TRACE(PostEventName(event));
        EXPECT_EQ(life.ButtonEvent(), life.Running() ? TPostEvent::Stop : TPostEvent::Post);
        EXPECT_EQ(life.Fire(event), actions);
        if (event != TPostEvent::WriteEnded) {
            EXPECT_EQ(life.ButtonCaption(), QStringLiteral("Stop"));
        }
    }
    EXPECT_FALSE(life.Running());
    EXPECT_EQ(life.ButtonCaption(), QStringLiteral("Post"));
}

}  // namespace
