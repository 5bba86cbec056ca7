#pragma once
// The life of one post in the window, from the click to its end: the click's save of the slot,
// the wait for the reply, the reply's write to its file and its fill into the response editor
// (side by side), and what Stop, a slot change, closing and failures do at each of those moments.
// Its transitions are one list; the post's owner (TPostRun) runs the actions they name.
#include <QLoggingCategory>
#include <QString>

enum class TPostState {
    Idle,               // no post
    Saving,             // the click's save of the slot runs on the writer; nothing sent yet
    Waiting,            // the request is out, the reply not yet in
    WritingAndFilling,  // the reply goes to its file and into the editor
    Writing,            // the reply goes to its file; nothing (more) to show
    Filling,            // the reply is in its file and still going into the editor
};
inline constexpr int KPostStates = 6;

enum class TPostEvent {
    Post,        // the button pressed while no post runs
    Stop,        // the button pressed while a post runs
    SlotChange,  // another slot was loaded
    Close,       // the window closes
    SaveEnded,   // the click's save is in its files
    Reply,       // the reply arrived for the slot still loaded
    ReplyAway,   // the reply arrived for a slot no longer loaded
    WriteEnded,  // the reply is in its file
    FillEnded,   // the editor holds the whole reply, or its fill failed or was cleared away
    Failure,     // the save, the exchange or the reply's write failed
};
inline constexpr int KPostEvents = 10;

// What the owner does on a transition, besides taking the new state, in this order.
enum TPostAction : unsigned {
    PostSave = 1u << 0,         // save the slot on the writer and empty the editor for the reply
    PostAbort = 1u << 1,        // abandon the exchange
    PostDropDisplay = 1u << 2,  // abandon the fill; the editor is left empty
    PostWrite = 1u << 3,        // start writing the reply to its file
    PostFill = 1u << 4,         // start filling the editor with the reply
    PostSend = 1u << 5,         // send the request
    PostEnd = 1u << 6,          // the post has ended: the button reads "Post" again
};

struct TPostStep {
    TPostState Next;
    unsigned Actions;  // TPostAction bits
    bool Expected;     // whether the event can come in this state at all
};

// The step of state on event. An event that does nothing in a state leaves it as it is; one that
// cannot come there at all (Expected false) does the same.
TPostStep PostStep(TPostState state, TPostEvent event);

// One post's life: the current state and the list's steps.
class TPostLife {
public:
    TPostState State() const { return FState; }
    bool Running() const { return FState != TPostState::Idle; }
    // The button's caption in this state.
    QString ButtonCaption() const;
    // The event that a click on the button means now.
    TPostEvent ButtonEvent() const { return Running() ? TPostEvent::Stop : TPostEvent::Post; }
    // Takes the event's step and returns its actions. An event the state does not expect is
    // logged as a warning of wyn.post.life (on by default in debug builds).
    unsigned Fire(TPostEvent event);

private:
    TPostState FState = TPostState::Idle;
};

Q_DECLARE_LOGGING_CATEGORY(lcPostLife)

// The names, by a switch without default so that the compiler names a state or event left out.
constexpr const char* PostStateName(TPostState state)
{
    switch (state) {
    case TPostState::Idle:
        return "Idle";
    case TPostState::Saving:
        return "Saving";
    case TPostState::Waiting:
        return "Waiting";
    case TPostState::WritingAndFilling:
        return "WritingAndFilling";
    case TPostState::Writing:
        return "Writing";
    case TPostState::Filling:
        return "Filling";
    }
    return nullptr;
}

constexpr const char* PostEventName(TPostEvent event)
{
    switch (event) {
    case TPostEvent::Post:
        return "Post";
    case TPostEvent::Stop:
        return "Stop";
    case TPostEvent::SlotChange:
        return "SlotChange";
    case TPostEvent::Close:
        return "Close";
    case TPostEvent::SaveEnded:
        return "SaveEnded";
    case TPostEvent::Reply:
        return "Reply";
    case TPostEvent::ReplyAway:
        return "ReplyAway";
    case TPostEvent::WriteEnded:
        return "WriteEnded";
    case TPostEvent::FillEnded:
        return "FillEnded";
    case TPostEvent::Failure:
        return "Failure";
    }
    return nullptr;
}
