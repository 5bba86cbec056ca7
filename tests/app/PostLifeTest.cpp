#include "app/PostLife.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QStringList>

#include <gtest/gtest.h>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<TPostState> AllStates()
{
    std::vector<TPostState> all;
    for (int s = 0; s < KPostStates; ++s) all.push_back(TPostState(s));
    return all;
}

std::vector<TPostEvent> AllEvents()
{
    std::vector<TPostEvent> all;
    for (int e = 0; e < KPostEvents; ++e) all.push_back(TPostEvent(e));
    return all;
}

std::string RoadText(const std::vector<TPostEvent>& road)
{
    std::string s = "road:";
    for (TPostEvent e : road) s += std::string(" ") + PostEventName(e);
    return s;
}

// One post's account along a road, kept from the steps alone: what must hold of every road,
// whatever the list says in detail. Check returns what went wrong, empty when nothing did.
struct TPostAccount {
    int Saves = 0;
    int Sends = 0;
    int Ends = 0;
    bool Arrived = false;        // the reply came in
    bool WriteUnderWay = false;  // its write started and has not ended

    std::string Check(TPostState from, TPostEvent event, const TPostStep& step)
    {
        const unsigned a = step.Actions;
        const TPostState to = step.Next;
        const bool running = to != TPostState::Idle;
        if (!step.Expected && (to != from || a != 0)) return "an unexpected event changed something";
        if (a & PostSave) {
            if (from != TPostState::Idle || event != TPostEvent::Post) return "a save but at the click";
            *this = {};
            ++Saves;
        }
        if (from == TPostState::Idle && running && !(a & PostSave))
            return "a post that did not start with its save";
        if (event == TPostEvent::Close &&
            (running || (a & (PostSave | PostSend | PostWrite | PostFill | PostEnd))))
            return "closing left a post running or did more than let it go";
        if (a & PostSend) {
            if (event != TPostEvent::SaveEnded) return "sent before the click's save ended";
            if (++Sends > 1) return "a second request in one post";
        }
        if (a & PostAbort) {
            if (Sends == 0 || Arrived) return "an exchange abandoned that was not out";
        }
        if (step.Expected && (event == TPostEvent::Reply || event == TPostEvent::ReplyAway)) {
            if (!(a & PostWrite)) return "a reply that arrived was not written";
            Arrived = true;
        }
        if ((a & PostWrite) && !Arrived) return "a write without a reply";
        if (step.Expected && (event == TPostEvent::WriteEnded || event == TPostEvent::Failure))
            WriteUnderWay = false;
        if (a & PostWrite) WriteUnderWay = true;
        if ((a & PostFill) && event != TPostEvent::Reply)
            return "a reply shown that is not the loaded slot's";
        if (a & PostEnd) {
            if (from == TPostState::Idle || running) return "an end without a post ending";
            ++Ends;
        }
        if (from != TPostState::Idle && !running) {
            // The post has ended.
            if (Saves != 1) return "a post that did not save once";
            if (Ends != (event == TPostEvent::Close ? 0 : 1)) return "a post ended without its one end";
            if (WriteUnderWay && event != TPostEvent::Close)
                return "a reply abandoned before it was in its file";
        }
        return {};
    }
};

// Walks every road of up to depth events from Idle, the next events of each step given by next;
// visit checks each step and returns what went wrong. Stops at the first fault.
struct TRoads {
    std::function<std::vector<TPostEvent>(const TPostLife&)> Next;
    std::function<std::string(const TPostLife& before, TPostEvent, const TPostStep&)> Visit;
    std::vector<TPostEvent> Road;
    std::string Fault;
    long Steps = 0;

    void Walk(const TPostLife& life, int depth)
    {
        if (depth == 0 || !Fault.empty()) return;
        for (TPostEvent e : Next(life)) {
            TPostLife after = life;
            const TPostStep step = PostStep(life.State(), e);
            Road.push_back(e);
            ++Steps;
            after.Fire(e);
            if (after.State() != step.Next) Fault = "Fire did not take the step";
            if (Fault.empty()) Fault = Visit(life, e, step);
            if (!Fault.empty()) return void(Fault += " (" + RoadText(Road) + ")");
            Walk(after, depth - 1);
            if (!Fault.empty()) return;
            Road.pop_back();
        }
    }
};

// Any event at any moment: the list holds whatever comes, also what cannot.
TEST(PostLife, EveryRoadKeepsThePostsRules)
{
    std::vector<TPostAccount> accounts(1);
    TRoads roads;
    roads.Next = [](const TPostLife&) { return AllEvents(); };
    // The account of each depth is its parent's, so each road keeps its own.
    roads.Visit = [&](const TPostLife& before, TPostEvent e, const TPostStep& step) {
        accounts.resize(roads.Road.size() + 1);
        accounts[roads.Road.size()] = accounts[roads.Road.size() - 1];
        std::string fault = accounts[roads.Road.size()].Check(before.State(), e, step);
        TPostLife after = before;
        after.Fire(e);
        if (fault.empty() && after.ButtonCaption() != QLatin1String(after.Running() ? "Stop" : "Post"))
            fault = "the button's caption does not say whether a post runs";
        if (fault.empty() && after.ButtonEvent() != (after.Running() ? TPostEvent::Stop : TPostEvent::Post))
            fault = "the button's event does not follow the post";
        return fault;
    };
    QLoggingCategory::setFilterRules(QStringLiteral("wyn.post.life.warning=false"));
    const auto rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    const int depth = 6;
    roads.Walk(TPostLife(), depth);
    EXPECT_EQ(roads.Fault, "");
    // Every road of up to six events was walked.
    long roadsOfDepth = 1, all = 0;
    for (int d = 1; d <= depth; ++d) all += roadsOfDepth *= KPostEvents;
    EXPECT_EQ(roads.Steps, all);
}

// The window and the writer around a post, as far as the post's life sees them: which of its
// pieces of work are under way. It follows the actions alone and sends only the events that a
// window can send then: the user's at any moment, and the end of each piece of work under way.
struct TWorld {
    bool Saving = false;    // the click's save runs
    bool Exchange = false;  // the request is out
    bool Writing = false;   // the reply goes to its file
    bool Filling = false;   // the reply goes into the editor
    bool Replied = false;   // the reply came in during this post
    bool Closed = false;

    std::vector<TPostEvent> Events(const TPostLife& life) const
    {
        // A closed window only closes again, as its destruction does.
        if (Closed) return {TPostEvent::Close};
        std::vector<TPostEvent> e = {life.ButtonEvent(), TPostEvent::SlotChange, TPostEvent::Close};
        if (Saving) e.insert(e.end(), {TPostEvent::SaveEnded, TPostEvent::Failure});
        if (Exchange) e.insert(e.end(), {TPostEvent::Reply, TPostEvent::ReplyAway, TPostEvent::Failure});
        if (Writing) e.insert(e.end(), {TPostEvent::WriteEnded, TPostEvent::Failure});
        if (Filling) e.push_back(TPostEvent::FillEnded);
        return e;
    }

    bool Busy() const { return Saving || Exchange || Writing || Filling; }

    std::string Take(TPostEvent event, const TPostStep& step, bool wasRunning)
    {
        if (!step.Expected) return "an event the window sends was not expected";
        if ((Saving + Exchange + Writing) > 1) return "two pieces of work that can fail at once";
        // The work that the event ends.
        switch (event) {
        case TPostEvent::SaveEnded:
            Saving = false;
            break;
        case TPostEvent::Reply:
        case TPostEvent::ReplyAway:
            Exchange = false;
            Replied = true;
            break;
        case TPostEvent::WriteEnded:
            Writing = false;
            break;
        case TPostEvent::FillEnded:
            Filling = false;
            break;
        case TPostEvent::Failure:
            Saving = Exchange = Writing = false;
            break;
        case TPostEvent::Close:
            Closed = true;
            break;
        default:
            break;
        }
        const unsigned a = step.Actions;
        if (a & PostSave) {
            *this = {};
            Saving = true;
        }
        if (a & PostAbort) {
            if (!Exchange) return "an abort with no exchange out";
            Exchange = false;
        }
        if (a & PostDropDisplay) {
            // The window drops the reply's display if it still shows it; there is one only once the
            // reply came.
            if (!Replied) return "a display dropped before any reply came";
            Filling = false;
        }
        if (a & PostWrite) Writing = true;
        if (a & PostFill) Filling = true;
        if (a & PostSend) Exchange = true;
        if (wasRunning && step.Next == TPostState::Idle) {
            // Nothing of the post may go on behind its end but the click's save (Stop while it
            // runs) and the reply's write (closing waits for it).
            if (Exchange) return "an exchange left out after the post";
            if (Filling) return "a fill left running after the post";
            if (Writing && event != TPostEvent::Close) return "a write left running after the post";
            // What still ends is the window's and the writer's affair; the post hears no more of it.
            Saving = Writing = false;
        }
        if (step.Next != TPostState::Idle && !Busy()) return "a running post that waits for nothing";
        // Stop leaves only the reply in hand going, into its file.
        if (event == TPostEvent::Stop && (Saving || Exchange || Filling)) return "Stop left the post going";
        if (event == TPostEvent::SlotChange && Filling)
            return "the reply still goes into another slot's editor";
        return {};
    }
};

// The roads a window can take: every event it sends is expected, each piece of work starts and
// ends where it should, and once the work under way has ended the post has ended too.
TEST(PostLife, EveryRoadOfTheWindowEndsOnceItsWorkHasEnded)
{
    std::vector<TWorld> worlds(1);
    std::vector<TPostAccount> accounts(1);
    std::set<int> reached;
    unsigned done = 0;
    TRoads roads;
    // The button's event is the life's; the rest are the world's.
    roads.Next = [&](const TPostLife& life) { return worlds[roads.Road.size()].Events(life); };
    roads.Visit = [&](const TPostLife& before, TPostEvent e, const TPostStep& step) {
        const size_t depth = roads.Road.size();
        worlds.resize(depth + 1);
        accounts.resize(depth + 1);
        worlds[depth] = worlds[depth - 1];
        accounts[depth] = accounts[depth - 1];
        std::string fault = accounts[depth].Check(before.State(), e, step);
        if (fault.empty()) fault = worlds[depth].Take(e, step, before.Running());
        if (!fault.empty()) return fault;
        // From here, the work under way ends as it should, one piece after another.
        TPostLife life = before;
        life.Fire(e);
        TWorld world = worlds[depth];
        TPostAccount account = accounts[depth];
        for (int i = 0; i < 8 && world.Busy() && !world.Closed; ++i) {
            const TPostEvent end = world.Saving     ? TPostEvent::SaveEnded
                                   : world.Exchange ? TPostEvent::Reply
                                   : world.Writing  ? TPostEvent::WriteEnded
                                                    : TPostEvent::FillEnded;
            const TPostStep s = PostStep(life.State(), end);
            const bool wasRunning = life.Running();
            fault = account.Check(life.State(), end, s);
            if (fault.empty()) fault = world.Take(end, s, wasRunning);
            if (!fault.empty()) return fault + " on the way to the end";
            life.Fire(end);
        }
        if (life.Running()) return std::string("a post still running once its work ended");
        reached.insert(int(step.Next));
        done |= step.Actions;
        return std::string();
    };
    roads.Walk(TPostLife(), 9);
    EXPECT_EQ(roads.Fault, "");
    // The roads went through every state and took every action.
    EXPECT_EQ(int(reached.size()), KPostStates);
    EXPECT_EQ(done,
              unsigned(PostSave | PostAbort | PostDropDisplay | PostWrite | PostFill | PostSend | PostEnd));
}

// The road of a post whose display is stopped: the button, and the steps the window takes.
TEST(PostLife, APostStoppedDuringItsDisplayEndsWhenTheReplyIsInItsFile)
{
    TPostLife life;
    EXPECT_EQ(life.ButtonCaption(), QStringLiteral("Post"));
    EXPECT_EQ(life.ButtonEvent(), TPostEvent::Post);
    const std::pair<TPostEvent, unsigned> road[] = {
        {TPostEvent::Post, unsigned(PostSave)},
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

// What must hold whatever the list says in detail.
TEST(PostLife, EveryRunningPostEndsOnceAndClosingAlwaysEnds)
{
    for (TPostState s : AllStates())
        for (TPostEvent e : AllEvents()) {
            SCOPED_TRACE(std::string(PostStateName(s)) + " + " + PostEventName(e));
            const TPostStep step = PostStep(s, e);
            const bool ends = s != TPostState::Idle && step.Next == TPostState::Idle;
            // The button comes back with PostEnded on every end but closing's.
            EXPECT_EQ(bool(step.Actions & PostEnd), ends && e != TPostEvent::Close);
            if (e == TPostEvent::Close) {
                EXPECT_EQ(step.Next, TPostState::Idle);
                EXPECT_TRUE(step.Expected);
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

QStringList* Logged = nullptr;

void KeepPostLifeMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (Logged && type == QtWarningMsg && QByteArray(context.category) == "wyn.post.life") *Logged << text;
}

// An event that cannot come in a state changes nothing there and says so on wyn.post.life, which
// a debug build shows and a release build shows when asked; an expected one says nothing.
TEST(PostLife, AnUnexpectedEventChangesNothingAndIsLogged)
{
    // Shown by default in a debug build only; a release build stays quiet unless asked.
#ifdef QT_NO_DEBUG
    EXPECT_FALSE(lcPostLife().isWarningEnabled());
#else
    EXPECT_TRUE(lcPostLife().isWarningEnabled());
#endif
    QStringList logged;
    Logged = &logged;
    const QtMessageHandler earlier = qInstallMessageHandler(KeepPostLifeMessages);
    QLoggingCategory::setFilterRules(QStringLiteral("wyn.post.life.warning=true"));
    const auto restore = qScopeGuard([earlier] {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(earlier);
        Logged = nullptr;
    });

    TPostLife life;
    EXPECT_EQ(life.Fire(TPostEvent::SlotChange), 0u);
    EXPECT_EQ(life.Fire(TPostEvent::Post), unsigned(PostSave));
    EXPECT_TRUE(logged.isEmpty()) << logged.join(u'|').toStdString();

    // A reply while the click's save still runs: no request is out to answer.
    ASSERT_FALSE(PostStep(TPostState::Saving, TPostEvent::Reply).Expected);
    EXPECT_EQ(life.Fire(TPostEvent::Reply), 0u);
    EXPECT_EQ(life.State(), TPostState::Saving);
    EXPECT_EQ(logged, QStringList{QStringLiteral("unexpected event Reply in state Saving")});

    // Every pair the list leaves out is one, and says which.
    for (TPostState s : AllStates())
        for (TPostEvent e : AllEvents()) {
            if (PostStep(s, e).Expected) continue;
            logged.clear();
            TPostLife at;
            // Each state is reached by a road of expected events.
            for (TPostEvent step : {TPostEvent::Post, TPostEvent::SaveEnded, TPostEvent::Reply,
                                    TPostEvent::WriteEnded, TPostEvent::FillEnded}) {
                if (at.State() == s) break;
                if (s == TPostState::Writing && at.State() == TPostState::WritingAndFilling)
                    step = TPostEvent::FillEnded;
                at.Fire(step);
            }
            ASSERT_EQ(at.State(), s) << PostStateName(s);
            ASSERT_TRUE(logged.isEmpty()) << logged.join(u'|').toStdString();
            EXPECT_EQ(at.Fire(e), 0u);
            EXPECT_EQ(at.State(), s);
            EXPECT_EQ(logged, QStringList{QStringLiteral("unexpected event %1 in state %2")
                                              .arg(QLatin1String(PostEventName(e)),
                                                   QLatin1String(PostStateName(s)))});
        }
}

}  // namespace
