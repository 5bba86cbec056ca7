#include "app/PostLife.h"

namespace {

using S = TPostState;

constexpr int KStates = 6;
constexpr int KEvents = 10;

constexpr unsigned None = 0, Send = PostSend, Abort = PostAbort, Write = PostWrite, Fill = PostFill,
                   Drop = PostDropDisplay, End = PostEnd;

// One row per state, one column per event, in the order of the enums. A reply that has arrived is
// never abandoned: Stop and a slot change drop only its display, and the post ends once the reply
// is in its file (closing waits for the write too). A fill that fails ends as a fill.
// clang-format off
constexpr TPostStep KSteps[KStates][KEvents] = {
    //            Post                Stop                    SlotChange              Close
    //            SaveEnded           Reply                   ReplyAway               WriteEnded
    //            FillEnded           Failure
    /* Idle */    {{S::Saving, None}, {S::Idle, None},        {S::Idle, None},        {S::Idle, None},
                   {S::Idle, None},   {S::Idle, None},        {S::Idle, None},        {S::Idle, None},
                   {S::Idle, None},   {S::Idle, None}},
    /* Saving */  {{S::Saving, None}, {S::Idle, End},         {S::Saving, None},      {S::Idle, None},
                   {S::Waiting, Send}, {S::Saving, None},     {S::Saving, None},      {S::Saving, None},
                   {S::Saving, None}, {S::Idle, End}},
    /* Waiting */ {{S::Waiting, None}, {S::Idle, Abort | End}, {S::Waiting, None},    {S::Idle, Abort},
                   {S::Waiting, None}, {S::WritingAndFilling, Write | Fill}, {S::Writing, Write},
                   {S::Waiting, None}, {S::Waiting, None},    {S::Idle, End}},
    /* WritingAndFilling */
                  {{S::WritingAndFilling, None}, {S::Writing, Drop}, {S::Writing, Drop}, {S::Idle, Drop},
                   {S::WritingAndFilling, None}, {S::WritingAndFilling, None},
                   {S::WritingAndFilling, None}, {S::Filling, None},
                   {S::Writing, None}, {S::Idle, Drop | End}},
    /* Writing */ {{S::Writing, None}, {S::Writing, None},    {S::Writing, None},     {S::Idle, None},
                   {S::Writing, None}, {S::Writing, None},    {S::Writing, None},     {S::Idle, End},
                   {S::Writing, None}, {S::Idle, Drop | End}},
    /* Filling */ {{S::Filling, None}, {S::Idle, Drop | End}, {S::Idle, Drop | End},  {S::Idle, Drop},
                   {S::Filling, None}, {S::Filling, None},    {S::Filling, None},     {S::Filling, None},
                   {S::Idle, End},    {S::Idle, Drop | End}},
};
// clang-format on

}  // namespace

TPostStep PostStep(TPostState state, TPostEvent event)
{
    return KSteps[static_cast<int>(state)][static_cast<int>(event)];
}

QString TPostLife::ButtonCaption() const
{
    return Running() ? QStringLiteral("Stop") : QStringLiteral("Post");
}

unsigned TPostLife::Fire(TPostEvent event)
{
    const TPostStep step = PostStep(FState, event);
    FState = step.Next;
    return step.Actions;
}

const char* PostStateName(TPostState state)
{
    static const char* const names[KStates] = {"Idle",    "Saving", "Waiting", "WritingAndFilling",
                                               "Writing", "Filling"};
    return names[static_cast<int>(state)];
}

const char* PostEventName(TPostEvent event)
{
    static const char* const names[KEvents] = {"Post",  "Stop",      "SlotChange", "Close",     "SaveEnded",
                                               "Reply", "ReplyAway", "WriteEnded", "FillEnded", "Failure"};
    return names[static_cast<int>(event)];
}
