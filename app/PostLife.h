#pragma once
// The life of one post in the window, from the click to its end: the click's save of a large
// response, the wait for the reply, the reply's write to its file and its fill into the response
// editor (side by side), and what Stop, a slot change, closing and failures do at each of those
// moments. Every transition is in one table; the window asks it what to do next.
#include <QString>

enum class TPostState {
    Idle,               // no post
    Saving,             // the click's save of a large response runs on the writer; nothing sent yet
    Waiting,            // the request is out, the reply not yet in
    WritingAndFilling,  // the reply goes to its file and into the editor
    Writing,            // the reply goes to its file; nothing (more) to show
    Filling,            // the reply is in its file and still going into the editor
};

enum class TPostEvent {
    Post,        // the button pressed while no post runs
    Stop,        // the button pressed while a post runs
    SlotChange,  // another slot was loaded
    Close,       // the window closes
    SaveEnded,   // the click's save is in its file
    Reply,       // the reply arrived for the slot still loaded
    ReplyAway,   // the reply arrived for a slot no longer loaded
    WriteEnded,  // the reply is in its file
    FillEnded,   // the editor holds the whole reply
    Failure,     // the save, the exchange, the reply's write or its fill failed
};

// What the window does on a transition, besides taking the new state.
enum TPostAction : unsigned {
    PostSend = 1u << 0,         // send the request
    PostAbort = 1u << 1,        // abandon the exchange
    PostWrite = 1u << 2,        // start writing the reply to its file
    PostFill = 1u << 3,         // start filling the editor with the reply
    PostDropDisplay = 1u << 4,  // abandon the fill; the editor is left empty
    PostEnd = 1u << 5,          // the post has ended: the button reads "Post" again
};

struct TPostStep {
    TPostState Next;
    unsigned Actions;  // TPostAction bits
};

// The transition of state on event. Events that cannot happen in a state leave it as it is.
TPostStep PostStep(TPostState state, TPostEvent event);

// One post's life: the current state and the table's steps.
class TPostLife {
public:
    TPostState State() const { return FState; }
    bool Running() const { return FState != TPostState::Idle; }
    // The button's caption in this state.
    QString ButtonCaption() const;
    // The event that a click on the button means now.
    TPostEvent ButtonEvent() const { return Running() ? TPostEvent::Stop : TPostEvent::Post; }
    // Takes the event's step and returns its actions.
    unsigned Fire(TPostEvent event);

private:
    TPostState FState = TPostState::Idle;
};

const char* PostStateName(TPostState state);
const char* PostEventName(TPostEvent event);
