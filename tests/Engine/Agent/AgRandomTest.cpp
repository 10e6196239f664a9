// Random creations, removals, schedules and advances, with entries and
// module callbacks that post and remove, run on the agent world and on a
// plain model of it written here from the rules alone; the run order, the
// notifications and the record deletions must match.
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/Engine/Agent/AgTestKit.h"

namespace {

constexpr u32 kIds = 40;         // agent ids 1..kIds
constexpr u32 kJobTie = 1000;    // tie keys of the plain entries
constexpr u32 kMaxJobs = 60;

// Hashes its four arguments and nothing else, so the world and the model, asking the same
// question, get the same random-looking answer without sharing a generator. Dependence on hidden
// state would make the two runs drift apart.
u32 Mix(u32 seed, u32 a, u32 b, u32 c) {
    u32 h = seed ^ 0x9E3779B9u;
    for (u32 v : {a, b, c}) {
        h ^= v + 0x7F4A7C15u + (h << 6) + (h >> 2);
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
    }
    return h;
}

// What the actors may do and ask; the world and the model each answer.
struct Ops {
    virtual ~Ops() = default;
    virtual bool Present(AgentId id) = 0;  // a server copy in the slot, removed or not
    virtual bool Removed(u32 set, AgentId id) = 0;
    virtual void PostEvent(AgentId id, u32 value) = 0;  // code 2 about the server copy
    virtual void RemoveBoth(AgentId id) = 0;
    virtual void Schedule(u32 set, u32 tie, u32 due) = 0;
    virtual void Dequeue(u32 set, u32 tie) = 0;
    // Grows through the whole run and is never cleared. The test compares the two logs line by
    // line, so the order of the lines is what is checked, not just their content.
    std::vector<std::string> log;
    u32 seed = 0;
    std::map<u64, u32> runs;  // by set and tie key, so a rerun at one instant may choose anew
};

std::string Line(const char* what, u32 a, u32 b, u32 c) {
    return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
}

// An entry (agent or plain) woken at t.
void Act(Ops& o, u32 set, u32 tie, u32 t) {
    o.log.push_back(Line("run", set, tie, t));
    // The run count is mixed in above bit 20: an entry's first run at t = 500 hashes 500, and a
    // second one at the same instant hashes 500 ^ 0x100000. With t alone, an entry that drew delay
    // 0 would draw it again forever.
    const u32 d = Mix(o.seed, set, tie, t ^ (o.runs[u64(set) << 32 | tie]++ << 20));
    if ((d & 3) == 0) {
        const AgentId a = 1 + (d >> 2) % kIds;
        // Present must be asked first, since the model looks the id up with at(), which throws for
        // an id it doesn't hold. A removed agent still counts as present until its removal is
        // delivered.
        if (o.Present(a))
            o.PostEvent(a, 0);
    }
    if (((d >> 8) & 7) == 0) {
        const AgentId b = 1 + (d >> 11) % kIds;
        if (o.Present(b) && !o.Removed(0, b))
            o.RemoveBoth(b);
    }
    // The tie key of an agent's entry is its id, so the removal above may have hit the running
    // entry itself. Scheduling it again would put a removed copy back in the queue.
    if (tie < kJobTie && o.Removed(set, tie))
        return;  // it removed itself
    // Fifteen runs in sixteen move the entry on by 0 to 39 ms. The rest take it out, because an
    // entry left queued at its old due time would be picked again at once.
    if ((d >> 17) & 15)
        o.Schedule(set, tie, t + (d >> 21) % 40);
    else
        o.Dequeue(set, tie);
}

// A module callback.
void Hear(Ops& o, const AgNotifyRecord& n) {
    // Pointers are logged as numbers, so the model has to arrive at the same object addresses
    // through ObjectOf, and 0 where the agent's kind has no object.
    o.log.push_back(Line("note", n.code, n.agent, n.value) + " " + std::to_string(n.kind) + " " +
                    std::to_string(uintptr_t(n.object)) + " " + std::to_string(n.other) + " " +
                    std::to_string(n.otherKind) + " " + std::to_string(uintptr_t(n.otherObject)));
    // Adding 7000 to the code keeps these draws apart from those of Act, which passes a set number
    // of 0 or 1 in the same place.
    const u32 d = Mix(o.seed, 7000 + n.code, n.agent, n.value);
    if (n.code == AG_NOTIFY_CREATED && (d & 1))
        o.PostEvent(n.agent, 0);
    if (n.code != AG_NOTIFY_EVENT)
        return;
    if ((d & 3) == 0) {
        // The id may be that of the agent the notice is about. Its removal is then posted from
        // within its own callback, and the record must outlive the call.
        const AgentId b = 1 + (d >> 2) % kIds;
        if (o.Present(b) && !o.Removed(0, b))
            o.RemoveBoth(b);
    }
    // Chains die out after a few links.
    if (n.value < 3) {
        // Posts 0 to 3 further events. A chain begun with value 0 goes on through 1 and 2 and ends
        // with the events of value 3, which post nothing.
        for (u32 i = 0, count = (d >> 12) % 4; i < count; ++i) {
            const AgentId c = 1 + Mix(o.seed, d, i, 0) % kIds;
            if (o.Present(c))
                o.PostEvent(c, n.value + 1);
        }
    }
}

// The wait of 0 to 39 ms before a new copy first runs. Both sides work it out from the seed and
// the clock of the set instead of handing it over.
u32 FirstDelay(u32 seed, u32 set, AgentId id, u32 t) {
    return Mix(seed, set + 50, id, t) % 40;
}

void* ObjectOf(AgentId id, u32 kind) {
    return kind == 1 ? KitObject(id) : nullptr;
}

// ---- the model ----

struct Model final : Ops {
    struct Agent {
        u32 kind;
        // Indexed by set. One map entry stands for both copies of an agent and stays until the
        // removal notice has been delivered, so ids with a flag set can still be looked up.
        bool removed[2];
    };
    struct Entry {
        u32 due, tie;
    };
    struct Record {
        u32 code;
        AgentId agent, other;
        u32 value;
    };
    std::map<AgentId, Agent> agents;
    std::vector<Entry> queues[2];
    u32 now[2] = {};
    // Two lists used in turn: new records go to notes[posting] while Deliver walks the other, so a
    // list never grows while it is being read.
    std::vector<Record> notes[2];
    u32 posting = 0;
    bool delivering = false;

    bool Present(AgentId id) override { return agents.count(id) != 0; }
    bool Removed(u32 set, AgentId id) override { return agents.at(id).removed[set]; }
    void Post(u32 code, AgentId agent, AgentId other, u32 value) {
        // A record naming a removed server copy is dropped. The removal notice is therefore the
        // last one an agent gets, and Deliver can look up the agent of a record without finding it
        // erased.
        if (agents.at(agent).removed[0] || (other && agents.at(other).removed[0]))
            return;
        notes[posting].push_back({code, agent, other, value});
    }
    void PostEvent(AgentId id, u32 value) override { Post(AG_NOTIFY_EVENT, id, id, value); }
    void RemoveBoth(AgentId id) override {
        for (u32 set = 0; set < 2; ++set)
            RemoveCopy(set, id);
    }
    void RemoveCopy(u32 set, AgentId id) {
        Agent& a = agents.at(id);
        if (a.removed[set])
            return;
        // Posted for the server set alone, and before the flag is set. The other way round, Post
        // would drop the notice and the agent would never be erased.
        if (set == 0)
            Post(AG_NOTIFY_REMOVED, id, 0, 0);
        a.removed[set] = true;
        Dequeue(set, id);
    }
    Entry* Find(u32 set, u32 tie) {
        for (Entry& e : queues[set])
            if (e.tie == tie)
                return &e;
        return nullptr;
    }
    void Schedule(u32 set, u32 tie, u32 due) override {
        // An entry already queued just gets the new due time, so a tie key appears at most once in
        // a queue.
        if (Entry* e = Find(set, tie)) {
            e->due = due;
            return;
        }
        // The signed difference lets a due time beyond the wrap count as later: with the clock at
        // 0xFFFFFFF0, a due time of 0x10 is 32 ms ahead.
        EXPECT_GE(i32(due - now[set]), 0);
        queues[set].push_back({due, tie});
    }
    void Dequeue(u32 set, u32 tie) override {
        std::vector<Entry>& q = queues[set];
        q.erase(std::remove_if(q.begin(), q.end(), [&](const Entry& e) { return e.tie == tie; }), q.end());
    }
    void Create(const AgAgentInit& in) {
        agents[in.id] = {in.kind, {false, false}};
        for (u32 set = 0; set < 2; ++set) {
            // Logged once per set, as two copies are made. The order of log line, creation notice
            // and first schedule is part of what is compared.
            log.push_back(Line("made", in.id, 0, 0));
            if (set == 0)
                Post(AG_NOTIFY_CREATED, in.id, 0, in.auxWord);
            Schedule(set, in.id, now[set] + FirstDelay(seed, set, in.id, now[set]));
        }
    }
    void Deliver() {
        if (delivering)
            return;
        delivering = true;
        // Two passes at most. With posting at 0, the first pass reads list 0 while callbacks fill
        // list 1. The second reads list 1, and what is posted then waits in list 0 for the next
        // delivery.
        for (u32 pass = 0; pass < 2 && !notes[posting].empty(); ++pass) {
            const u32 ready = posting;
            posting ^= 1;
            for (size_t i = 0; i < notes[ready].size(); ++i) {
                const Record r = notes[ready][i];
                const Agent& a = agents.at(r.agent);
                AgNotifyRecord n = {r.code, r.agent, a.kind, ObjectOf(r.agent, a.kind), 0, 0, nullptr, r.value};
                if (r.other) {
                    const Agent& b = agents.at(r.other);
                    n.other = r.other;
                    n.otherKind = b.kind;
                    n.otherObject = ObjectOf(r.other, b.kind);
                }
                Hear(*this, n);
                // The agent is erased after its callback has run, since the record given to the
                // callback was built from it. Two lines are logged for the two copies, and the id
                // is free again from here.
                if (r.code == AG_NOTIFY_REMOVED) {
                    log.push_back(Line("gone", r.agent, 0, 0));
                    log.push_back(Line("gone", r.agent, 0, 0));
                    agents.erase(r.agent);
                }
            }
            notes[ready].clear();
        }
        delivering = false;
    }
    void Advance(u32 set, u32 ms) {
        for (;;) {
            // Delivery comes before the next entry is chosen, and again after each run, because
            // callbacks may remove agents and so change which entry is first.
            Deliver();
            std::vector<Entry>& q = queues[set];
            if (q.empty())
                break;
            // Picks the earliest due time, then the lowest tie key, both by signed difference so
            // the order holds across the wrap. The entry is copied because Act may move or erase
            // it in the vector.
            const Entry e = *std::min_element(q.begin(), q.end(), [](const Entry& a, const Entry& b) {
                const i32 d = i32(a.due - b.due);
                return d != 0 ? d < 0 : i32(a.tie - b.tie) < 0;
            });
            if (e.due != now[set]) {
                // With the clock at 100, ms = 50 and entries due at 130 and 160, the first gap of
                // 30 leaves 20 ms. The next gap of 30 doesn't fit, so the loop ends and the clock
                // goes to 150.
                const u32 gap = e.due - now[set];
                if (ms < gap)
                    break;
                now[set] += gap;
                ms -= gap;
            }
            Act(*this, set, e.tie, now[set]);
        }
        now[set] += ms;
    }
    void SetTime(u32 set, u32 t) {
        // Due times shift with the clock by unsigned arithmetic, so the time left is kept even for
        // a jump backwards: due 1200 at 1000 becomes 5200 at 5000.
        for (Entry& e : queues[set])
            e.due += t - now[set];
        now[set] = t;
    }
    void RemoveAll(bool advance) {
        if (advance)
            Advance(1, 0);
        // The server copies go first, then the displayed ones, both from the highest id down. That
        // order decides the order of the removal notices and thus of the log.
        for (u32 set = 0; set < 2; ++set) {
            std::vector<AgentId> ids;
            for (const auto& [id, a] : agents)
                ids.push_back(id);
            for (auto it = ids.rbegin(); it != ids.rend(); ++it)
                RemoveCopy(set, *it);
        }
        if (advance)
            Advance(1, 0);
    }
};

// ---- the world ----

struct World;
// The hooks and module callbacks are lambdas without captures, so they reach the running world
// through this pointer. It has to be set before the first agent is created.
World* g_world;

struct World final : Ops {
    struct Job final : AgTimerEntry {
        World* world;
        u32 set;
        Job(World* w, u32 s, u32 tie) : world(w), set(s) { link.seq = tie; }
        void OnTimer() override { Act(*world, set, link.seq, world->Clock(set)->now); }
    };
    // Held by pointer so that an entry keeps its address while the vector grows, as the clock
    // queues that address. The index is the tie key less kJobTie.
    std::vector<std::unique_ptr<Job>> jobs;
    u32 made = 0, gone = 0;

    AgTimer* Clock(u32 set) { return &AgWorldGet()->sets[set].timer; }
    AgTimerEntry* EntryOf(u32 set, u32 tie) {
        if (tie >= kJobTie)
            return jobs[tie - kJobTie].get();
        return KitAgent(set, tie);
    }
    bool Present(AgentId id) override { return KitAgent(0, id) != nullptr; }
    bool Removed(u32 set, AgentId id) override { return (KitAgent(set, id)->flags & AG_FLAG_REMOVED) != 0; }
    void PostEvent(AgentId id, u32 value) override {
        AgAgent* a = KitAgent(0, id);
        AgNotifyPost(AgWorldGet(), AG_NOTIFY_EVENT, a, a, value);
    }
    // Same order of sets as in the model. The server copy's removal posts the notice, and both
    // copies can still be found until it is delivered.
    void RemoveBoth(AgentId id) override {
        AgentRemove(KitAgent(0, id));
        AgentRemove(KitAgent(1, id));
    }
    void Schedule(u32 set, u32 tie, u32 due) override { AgTimerSchedule(Clock(set), EntryOf(set, tie), due); }
    void Dequeue(u32 set, u32 tie) override { AgTimerDequeue(EntryOf(set, tie)); }

    static AgHooks Hooks() {
        // Starts from the default hooks and replaces the ones the test listens to, leaving the
        // others as they are.
        AgHooks h = *AgDefaultHooks();
        h.update = [](AgAgent* a, u32 t) { Act(*g_world, a->setIndex, a->Id(), t); };
        h.schedule = [](AgAgent* a, u32 t) {
            AgTimerSchedule(g_world->Clock(a->setIndex), a, t + FirstDelay(g_world->seed, a->setIndex, a->Id(), t));
        };
        h.trackCreated = [](AgentId id) {
            g_world->log.push_back(Line("made", id, 0, 0));
            ++g_world->made;
        };
        h.trackDestroyed = [](AgentId id) {
            g_world->log.push_back(Line("gone", id, 0, 0));
            ++g_world->gone;
        };
        return h;
    }
    static void Register() {
        const AgNotifyCallback hear = [](const AgNotifyRecord* n) { Hear(*g_world, *n); };
        AgRegisterKind(1, [](AgentId id, u32, u32, AgNotifyCallback* cb, void** object) {
            *cb = [](const AgNotifyRecord* n) { Hear(*g_world, *n); };
            *object = KitObject(id);
        });
        AgRegisterKind(3, [](AgentId, u32, u32, AgNotifyCallback* cb, void** object) {
            *cb = [](const AgNotifyRecord* n) { Hear(*g_world, *n); };
            *object = nullptr;
        });
        (void)hear;
    }
};

void RunSeed(u32 seed, u32 steps) {
    SCOPED_TRACE(seed);
    // The order of these locals matters: on return the hooks are reset first, then the world with
    // its queued jobs goes, and last the scope that holds the clocks.
    AgWorldScope scope;
    World world;
    world.seed = seed;
    g_world = &world;
    AgHooksScope hooks(World::Hooks());
    World::Register();
    AgWorldSetBounds({-3072, -3072, 3072, 3072});
    Model model;
    model.seed = seed;
    std::mt19937 rng(seed);
    // Clocks near the top, so the run crosses the wrap.
    const u32 start = 0xFFFFFFFFu - rng() % 20000;
    for (u32 set = 0; set < 2; ++set) {
        AgTimerSetTime(scope.Clock(set), start - set * 37);
        model.SetTime(set, start - set * 37);
    }
    for (u32 step = 0; step < steps; ++step) {
        // One draw picks the action: 28 in 100 create, 12 remove, 8 add a plain entry, 46 advance
        // a clock, 3 remove everything and 3 jump the clocks.
        const u32 op = rng() % 100;
        if (op < 28) {
            const AgentId id = 1 + rng() % kIds;
            const bool deliver = rng() % 2;
            // An id stays taken while its removal is undelivered. Skipping here also skips the
            // comparison below, which does no harm as nothing has changed.
            if (world.Present(id) || model.Present(id))
                continue;
            AgAgentInit in = KitInit(id, rng() % 2 ? 1 : 3);
            in.auxWord = rng() % 1000;
            AgAgentCreate(in);
            model.Create(in);
            // Half of the creations leave their notice waiting, so a removal or an advance may
            // come in between.
            if (deliver) {
                AgNotifyDeliver(AgWorldGet());
                model.Deliver();
            }
        } else if (op < 40) {
            const AgentId id = 1 + rng() % kIds;
            if (!world.Present(id) || world.Removed(0, id))
                continue;
            world.RemoveBoth(id);
            model.RemoveBoth(id);
            AgNotifyDeliver(AgWorldGet());
            model.Deliver();
        } else if (op < 48) {
            if (world.jobs.size() >= kMaxJobs)
                continue;
            const u32 set = rng() % 2, delay = rng() % 60;
            const u32 tie = kJobTie + u32(world.jobs.size());
            world.jobs.push_back(std::make_unique<World::Job>(&world, set, tie));
            world.Schedule(set, tie, scope.Clock(set)->now + delay);
            model.Schedule(set, tie, model.now[set] + delay);
        } else if (op < 94) {
            const u32 set = rng() % 2, ms = rng() % 4 == 0 ? 0 : rng() % 120;
            AgTimerAdvance(scope.Clock(set), ms);
            model.Advance(set, ms);
        } else if (op < 97) {
            const bool advance = rng() % 2;
            AgRemoveAllAgents(advance);
            model.RemoveAll(advance);
        } else {
            const u32 t = rng();
            for (u32 set = 0; set < 2; ++set) {
                AgTimerSetTime(scope.Clock(set), t);
                model.SetTime(set, t);
            }
        }
        ASSERT_EQ(scope.Clock(0)->now, model.now[0]) << step;
        ASSERT_EQ(scope.Clock(1)->now, model.now[1]) << step;
        if (world.log != model.log) {
            size_t i = 0;
            // Stops at the first difference or at the end of the shorter log. A line missing on
            // one side is then printed as an empty string.
            while (i < world.log.size() && i < model.log.size() && world.log[i] == model.log[i])
                ++i;
            FAIL() << "step " << step << " line " << i << ": world \""
                   << (i < world.log.size() ? world.log[i] : "") << "\" model \""
                   << (i < model.log.size() ? model.log[i] : "") << "\"";
        }
    }
    AgRemoveAllAgents(1);
    model.RemoveAll(true);
    // A delivery makes a limited number of passes, so chains of events can outlast it. The model
    // steps along once for each call to keep the logs together.
    while (!AgNotifyIsIdle(AgWorldGet())) {
        AgNotifyDeliver(AgWorldGet());
        model.Deliver();
    }
    EXPECT_EQ(world.log, model.log);
    EXPECT_TRUE(model.agents.empty());
    for (const AgAgentSet& set : scope.World()->sets)
        for (const AgAgent* a : set.agents)
            EXPECT_EQ(a, nullptr);
    EXPECT_EQ(world.made, world.gone);  // every copy freed once
    // Guards against a run in which hardly anything was created and the comparison would hold for
    // no reason.
    EXPECT_GT(world.made, 20u);
    world.jobs.clear();
    g_world = nullptr;
}

TEST(AgRandom, WorldFollowsTheModel) {
    for (u32 seed = 1; seed <= 24; ++seed)
        RunSeed(seed, 1500);
}

}  // namespace
