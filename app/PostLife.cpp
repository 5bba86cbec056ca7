#include "app/PostLife.h"

#include <utility>

#ifdef QT_NO_DEBUG
Q_LOGGING_CATEGORY(lcPostLife, "wyn.post.life", QtCriticalMsg)
#else
Q_LOGGING_CATEGORY(lcPostLife, "wyn.post.life", QtWarningMsg)
#endif

namespace {

using S = TPostState;
using E = TPostEvent;

constexpr unsigned None = 0, Save = PostSave, Abort = PostAbort, Drop = PostDropDisplay, Write = PostWrite,
                   Fill = PostFill, Send = PostSend, End = PostEnd;

struct TCell {
    TPostState State;
    TPostEvent Event;
    TPostState Next;
    unsigned Actions;
};

// Every step that changes the state or does something. A reply that has arrived is never
// abandoned: Stop and a slot change drop only its display, and the post ends once the reply is in
// its file (closing waits for the write too). Closing ends every post without PostEnd: the window
// is going.
// clang-format off
constexpr TCell KCells[] = {
    {S::Idle,              E::Post,       S::Saving,            Save},
    {S::Saving,            E::Stop,       S::Idle,              End},
    {S::Saving,            E::Close,      S::Idle,              None},
    {S::Saving,            E::SaveEnded,  S::Waiting,           Send},
    {S::Saving,            E::Failure,    S::Idle,              End},
    {S::Waiting,           E::Stop,       S::Idle,              Abort | End},
    {S::Waiting,           E::Close,      S::Idle,              Abort},
    {S::Waiting,           E::Reply,      S::WritingAndFilling, Write | Fill},
    {S::Waiting,           E::ReplyAway,  S::Writing,           Write},
    {S::Waiting,           E::Failure,    S::Idle,              End},
    {S::WritingAndFilling, E::Stop,       S::Writing,           Drop},
    {S::WritingAndFilling, E::SlotChange, S::Writing,           Drop},
    {S::WritingAndFilling, E::Close,      S::Idle,              Drop},
    {S::WritingAndFilling, E::WriteEnded, S::Filling,           None},
    {S::WritingAndFilling, E::FillEnded,  S::Writing,           None},
    {S::WritingAndFilling, E::Failure,    S::Idle,              Drop | End},
    {S::Writing,           E::Close,      S::Idle,              None},
    {S::Writing,           E::WriteEnded, S::Idle,              End},
    {S::Writing,           E::Failure,    S::Idle,              Drop | End},
    {S::Filling,           E::Stop,       S::Idle,              Drop | End},
    {S::Filling,           E::SlotChange, S::Idle,              Drop | End},
    {S::Filling,           E::Close,      S::Idle,              Drop},
    {S::Filling,           E::FillEnded,  S::Idle,              End},
    {S::Filling,           E::Failure,    S::Idle,              Drop | End},
};

// Events that come in a state and leave it as it is. Any other pair not in KCells cannot come.
struct TPair {
    TPostState State;
    TPostEvent Event;
};
constexpr TPair KStays[] = {
    {S::Idle,    E::SlotChange},  // slot loads without a post
    {S::Idle,    E::Close},       // closing with no post, or a second time
    {S::Saving,  E::SlotChange},  // the post goes with what the click took
    {S::Waiting, E::SlotChange},  // the reply still goes to the posted slot's file
    {S::Writing, E::Stop},        // the reply in hand is finished whole
    {S::Writing, E::SlotChange},
};
// clang-format on

// What the compiler checks of the lists: the counts cover the enums exactly (a state or event
// added without its count, or a count without its value, fails here), and each pair is listed
// once.
constexpr bool CountsCoverTheEnums()
{
    for (int s = 0; s < KPostStates; ++s)
        if (!PostStateName(TPostState(s))) return false;
    for (int e = 0; e < KPostEvents; ++e)
        if (!PostEventName(TPostEvent(e))) return false;
    return !PostStateName(TPostState(KPostStates)) && !PostEventName(TPostEvent(KPostEvents));
}
static_assert(CountsCoverTheEnums(), "KPostStates and KPostEvents must count TPostState and TPostEvent");

constexpr bool EachPairOnce()
{
    bool listed[KPostStates][KPostEvents] = {};
    auto take = [&listed](TPostState s, TPostEvent e) {
        bool& seen = listed[int(s)][int(e)];
        return !std::exchange(seen, true);
    };
    for (const TCell& c : KCells)
        if (!take(c.State, c.Event)) return false;
    for (const TPair& p : KStays)
        if (!take(p.State, p.Event)) return false;
    return true;
}
static_assert(EachPairOnce(), "a state and event listed twice");

constexpr bool CellsDoSomething()
{
    for (const TCell& c : KCells)
        if (c.Next == c.State && c.Actions == None) return false;
    return true;
}
static_assert(CellsDoSomething(), "a cell that changes nothing belongs in KStays");

}  // namespace

TPostStep PostStep(TPostState state, TPostEvent event)
{
    for (const TCell& c : KCells)
        if (c.State == state && c.Event == event) return {c.Next, c.Actions, true};
    for (const TPair& p : KStays)
        if (p.State == state && p.Event == event) return {state, None, true};
    return {state, None, false};
}

QString TPostLife::ButtonCaption() const
{
    return Running() ? QStringLiteral("Stop") : QStringLiteral("Post");
}

unsigned TPostLife::Fire(TPostEvent event)
{
    const TPostStep step = PostStep(FState, event);
    if (!step.Expected)
        qCWarning(lcPostLife, "unexpected event %s in state %s", PostEventName(event), PostStateName(FState));
    FState = step.Next;
    return step.Actions;
}
