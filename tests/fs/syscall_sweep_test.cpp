// Every system call of the DOS layer failing in turn. A whole job (the PC's listing, a
// catalogue, a get over an earlier file, a put and a get under a new name) is run once
// clean to count the calls of each kind, then once for each call of each kind failing
// with each error a disk gives. Each run: every file is whole or its failure is reported
// with its code and that code's text; the earlier file keeps its bytes and its mode; no
// temporary file remains; no descriptor is left open; and once the disk behaves again the
// same job works on the same running program. Control mode runs against the scripted
// remote, Answer mode serves a scripted caller, Set Defaults writes over an earlier
// defaults file; all on the simulated clock.
//
// Against the peer program, over a loopback line, the serial port's calls fail the same
// way: there a seeded choice of each kind's calls with EINTR, every call with EIO and
// EINTR when CFY_SWEEP=full (see RELIABILITY.md).
//
// The command line's `get -r`, in this process against the peer over linesim, makes the
// PC's folders: there the folder calls fail in turn, each with each error a disk gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/modules.h"
#include "core/texts.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "fs/hostfs.h"
#include "link/progress.h"
#include "platform/kit/model.h"
#include "screens/answer_status.h"
#include "tests/support/calling_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_line.h"
#include "tests/support/fixture.h"
#include "tests/support/loopback_relay.h"
#include "tests/support/scripted_control.h"
#include "tests/support/syscall_faults.h"

namespace cfy::fs {
namespace {

using screens::openAnswerStatus;
using screens::runAnswerMode;
using test::SysCall;
using test::SysCallFaults;
using namespace scripted;

constexpr mode_t k_earlier_mode = 0640;
// Against the real peer a lost block costs a real wait for its acknowledgement: unless the
// full sweep is asked for, a seeded few of a kind's calls fail, besides its first and last,
// and only with EINTR (after a dead line the next connection waits for the peer to stop
// repeating its last block, see RELIABILITY.md; the full sweep counts the runs that needed
// a second connection).
constexpr int k_sampled_peer_numbers = 3;
constexpr std::array<int, 1> k_interrupted = {EINTR};

bool full_sweep() {
    const char* mode = std::getenv("CFY_SWEEP");
    return mode != nullptr && std::string(mode) == "full";
}

// The failed request's code with that code's own text, as the screens show it.
std::string reported(int code) {
    const std::string& text = diag::error_state().error_Text;
    return text == core::getString(3000 + code) ? ""
                                                : "; code " + std::to_string(code) + " shown with \"" + text + "\"";
}

mode_t mode_of(const fsys::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The numbers of a kind's calls to fail: all of them, unless `sampled` asks for a seeded
// choice (besides the first and the last) and the full sweep was not asked for.
std::vector<int> numbers_to_try(int calls, unsigned seed, std::optional<int> sampled) {
    std::vector<int> all(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) all[static_cast<std::size_t>(i)] = i + 1;
    if (!sampled || full_sweep() || calls <= *sampled + 2) return all;
    std::vector<int> picked{1, calls};
    std::mt19937 gen(seed);
    std::sample(all.begin() + 1, all.end() - 1, std::back_inserter(picked), *sampled, gen);
    return picked;
}

// A file a job writes, and how it may stand afterwards.
struct Written {
    std::string name;
    const Bytes& whole;    // what it holds once written
    const Bytes* earlier;  // what it held before the job; none for a new name
    bool done;             // the job reported it written
};

// The broken rules of a folder after a job: each file written whole, or, unless the job
// reported it written, as it was before (its mode too); each file only read as it was;
// nothing else in the folder. A request that failed after its file was in place, at the
// remote's last acknowledgement, may leave the file whole.
std::string folder_damage(const fsys::path& dir, const std::vector<Written>& written,
                          const std::vector<std::pair<std::string, const Bytes*>>& read) {
    std::string out;
    std::set<std::string> known;
    for (const Written& f : written) {
        known.insert(f.name);
        const fsys::path path = dir / f.name;
        if (!fsys::exists(path)) {
            if (f.done || f.earlier != nullptr) out += "; " + f.name + " missing";
            continue;
        }
        const Bytes now = cfy::testing::read_file(path);
        if (now != f.whole && (f.done || f.earlier == nullptr || now != *f.earlier)) out += "; " + f.name + " damaged";
        if (f.earlier != nullptr && mode_of(path) != k_earlier_mode) out += "; " + f.name + " changed its mode";
    }
    for (const auto& [name, bytes] : read) {
        known.insert(name);
        if (cfy::testing::read_file(dir / name) != *bytes) out += "; " + name + " damaged";
    }
    for (const std::string& name : cfy::testing::names_in(dir))
        if (known.count(name) == 0) out += "; " + name + " left in the folder";
    return out;
}

// What one sweep found: the runs made and the ones with a broken rule.
struct Tally {
    int runs = 0;
    int faults = 0;
};

// Runs `job` for each number and error; `job` returns the broken rules ("" when none).
template <typename Job>
Tally sweep(const char* mode, SysCall call, int calls, const Job& job,
            std::span<const int> errors = test::k_disk_errors, std::optional<int> sampled = std::nullopt) {
    Tally t;
    for (const int error : errors) {
        for (const int nth :
             numbers_to_try(calls, static_cast<unsigned>(call) * 31u + static_cast<unsigned>(error), sampled)) {
            const int descriptors = test::open_descriptors();
            std::string broken = job(nth, error);
            if (test::open_descriptors() != descriptors) broken += "; a descriptor was left open";
            ++t.runs;
            if (broken.empty()) continue;
            if (broken.starts_with("; ")) broken.erase(0, 2);
            ++t.faults;
            ADD_FAILURE() << mode << ": " << test::syscall_name(call) << " call " << nth << " failing with "
                          << test::errno_name(error) << ": " << broken;
        }
    }
    std::printf("[sweep] %s %s: %d calls, %d runs, %d faults\n", mode, test::syscall_name(call), calls, t.runs,
                t.faults);
    return t;
}

// ---- Control mode

// The PC's listing, the remote's folder, a get over the earlier file, a put, a get under
// a new name; it stops at the first failure, whose report is checked.
struct ControlJob {
    World& w;
    std::set<Op> done;

    // "" when every step worked, else the rules the failure broke.
    std::string run() {
        w.left.op = FS_OPEN;
        localfs_Request(w.left);
        if (w.left.fsError != 0) return reported(w.left.fsError);
        if (!remotefs_state().line_up && w.request(FS_OPEN) != 0) return reported(w.right.fsError);
        for (const Op op : {Op::open_folder, Op::get_over, Op::put, Op::get_new}) {
            const int result = w.perform(op);
            // A listing that a failed read cut short lacks the file: nothing to send.
            if (result < 0) return "";
            if (result != 0) return reported(result);
            done.insert(op);
        }
        return "";
    }

    // The rules that hold whatever failed.
    [[nodiscard]] std::string damage() const {
        std::string out = folder_damage(w.pc,
                                        {{"REPORT.TXT", w.report, &earlier, done.count(Op::get_over) != 0},
                                         {"NEW.TXT", w.report, nullptr, done.count(Op::get_new) != 0}},
                                        {{"LETTER.TXT", &w.letter}});
        if (w.remote.documents.count("Letter") && w.remote.documents.at("Letter") != w.letter)
            out += "; the stored letter damaged";
        if (localfs_module().transfer.handle != 0) out += "; the transfer file left open";
        return out;
    }
    const Bytes earlier = Bytes(k_earlier.begin(), k_earlier.end());
};

std::string control_run(SysCall call, int nth, int error) {
    World w;
    ::chmod((w.pc / "REPORT.TXT").c_str(), k_earlier_mode);
    SysCallFaults faults;
    faults.arm(call, nth, error);
    ControlJob job{w, {}};
    std::string broken = job.run();
    broken += job.damage();
    faults.disarm();
    ControlJob again{w, {}};
    if (const std::string next = again.run(); !next.empty() || again.done.size() != 4)
        broken += "; the next job failed: " + next;
    return broken;
}

int control_calls(SysCall call) {
    World w;
    SysCallFaults faults;
    ControlJob job{w, {}};
    EXPECT_EQ(job.run(), "");
    EXPECT_EQ(job.done.size(), 4u);
    return faults.calls(call);
}

// ---- Answer mode

// A caller that, for each request of the job, calls, logs on and asks for the parameters
// first, so that it goes on whatever the last failure did to the connection; a request
// answered with an "E" ends its round.
class AnswerWorld {
public:
    AnswerWorld() {
        test::reset_program_state();
        fsys::create_directory(pc);
        cfy::testing::write_file(pc / "REPORT.TXT", k_earlier);
        ::chmod((pc / "REPORT.TXT").c_str(), k_earlier_mode);
        cfy::testing::write_file(pc / "LETTER.TXT", letter);
        platform::dos_set_drives({{3, pc.string(), platform::DriveKind::fixed}});
        core::settings().mode = core::k_mode_answer;
        core::settings().set_password("secret");
    }
    ~AnswerWorld() { test::reset_program_state(); }
    AnswerWorld(const AnswerWorld&) = delete;
    AnswerWorld& operator=(const AnswerWorld&) = delete;

    struct Round {
        std::uint8_t type;
        Bytes record;
        Bytes file;  // for a "7": what is stored
    };
    [[nodiscard]] std::vector<Round> job() const {
        return {{'3', {}, {}},
                {'6', test::record_1280(1, 3, 0, 0, "LETTER.TXT"), {}},
                {'7', test::record_1280(1, 3, 0, 0, "REPORT.TXT"), fresh},
                {'7', test::record_1280(1, 3, 0, 0, "NEW.BIN"), fresh}};
    }

    // Queues the rounds; `between` runs after the first job and before the second.
    void script(std::function<void()> between) {
        std::vector<Round> rounds = job();
        rounds.push_back({0, {}, {}});  // the point between the two jobs
        for (const Round& r : job()) rounds.push_back(r);
        m_rounds = std::move(rounds);
        m_between = std::move(between);
        next_round();
    }

    void serve() {
        m_started_ms = env.now_ms();
        ASSERT_EQ(openAnswerStatus(), 1);
        peer.start();
        runAnswerMode(left);
    }

    // The last exchange of each round, by round.
    [[nodiscard]] const test::CallingPeer::Exchange& result(std::size_t round) const {
        return peer.exchanges[m_results[round]];
    }
    [[nodiscard]] std::size_t rounds_done() const { return m_results.size(); }
    bool watchdog_fired = false;

    test::TempCurrentDir cwd;
    fsys::path pc = cwd.path() / "pc";
    test::LinkEnvironment env;
    test::CallingPeer peer{env};
    Bytes letter = cfy::testing::random_bytes(20000, 7);
    Bytes fresh = cfy::testing::random_bytes(18000, 8);
    FsRequest left;

private:
    void next_round() {
        if (m_next == m_rounds.size()) return;  // the script ends: the user closes the screen
        const Round r = m_rounds[m_next++];
        if (r.type == 0) {
            // Once the host has answered a new call it has finished with the last round.
            peer.call();
            peer.then([this] {
                m_between();
                next_round();
            });
            return;
        }
        peer.call();
        peer.log_on("secret");
        peer.then([this, r] {
            if (last_failed()) return record_and_go_on();
            peer.request('2');
            peer.then([this, r] {
                if (last_failed()) return record_and_go_on();
                if (r.type == '7') peer.put(r.record, r.file);
                else peer.request(r.type, r.record);
                peer.then([this] { record_and_go_on(); });
            });
        });
    }
    [[nodiscard]] bool last_failed() const { return peer.exchanges.empty() || peer.exchanges.back().ended_with('E'); }
    void record_and_go_on() {
        m_results.push_back(peer.exchanges.size() - 1);
        next_round();
    }

    std::vector<Round> m_rounds;
    std::size_t m_next = 0;
    std::vector<std::size_t> m_results;  // indices into the caller's exchanges
    std::function<void()> m_between;
    std::int64_t m_started_ms = 0;
    // Every wait of Answer mode passes here: a run that went wrong cannot run for ever.
    test::PumpHook m_hook{env.kit, [this] {
                              peer.tick();
                              if (!watchdog_fired && env.now_ms() > m_started_ms + 3'600'000) {
                                  watchdog_fired = true;
                                  host_request_end();
                                  link::link_status().general_Status = link::StopRequest::window_closed;
                              }
                          }};
};

// The rules one round of the caller's job broke ("" when none): what it got is whole or
// its "E" carries a code with that code's text.
std::string answer_round(const AnswerWorld& w, const AnswerWorld::Round& r, const test::CallingPeer::Exchange& x,
                         bool must_work) {
    if (x.replies.empty()) return "; round " + std::string(1, static_cast<char>(r.type)) + " got no reply";
    const test::WireFrame& last = x.replies.back();
    if (last.type == 'E') {
        if (must_work) return "; the next job failed at a " + std::string(1, static_cast<char>(x.request));
        const int code = last.data.size() >= 3 ? last.data[0] * 256 + last.data[1] : 0;
        const std::string text(last.data.begin() + std::min<std::size_t>(3, last.data.size()), last.data.end());
        return text == core::getString(3000 + code) ? ""
                                                    : "; code " + std::to_string(code) + " sent with \"" + text + "\"";
    }
    if (x.request != r.type) return "";  // the round ended before its request, on a log-on or the parameters
    if (r.type == '6' && x.data_received() != w.letter) return "; the file got is damaged";
    return "";
}

// Whatever the rounds did, what the PC's folder must hold.
std::string answer_damage(const AnswerWorld& w, bool report_replaced, bool new_stored) {
    const Bytes earlier(k_earlier.begin(), k_earlier.end());
    std::string out = folder_damage(
        w.pc, {{"REPORT.TXT", w.fresh, &earlier, report_replaced}, {"NEW.BIN", w.fresh, nullptr, new_stored}},
        {{"LETTER.TXT", &w.letter}});
    if (localfs_module().transfer.handle != 0) out += "; the transfer file left open";
    return out;
}

bool stored(const test::CallingPeer::Exchange& x) { return x.request == '7' && x.ended_with('Y'); }

std::string answer_run(SysCall call, int nth, int error) {
    AnswerWorld w;
    std::optional<SysCallFaults> faults;
    faults.emplace();
    faults->arm(call, nth, error);
    std::string broken;
    w.script([&] {
        broken += answer_damage(w, stored(w.result(2)), stored(w.result(3)));
        faults->disarm();
    });
    w.serve();
    if (w.watchdog_fired) return "Answer mode had to be ended by the watchdog";
    const std::vector<AnswerWorld::Round> rounds = w.job();
    if (w.rounds_done() != 2 * rounds.size()) return broken + "; the caller's script did not end";
    for (std::size_t i = 0; i < w.rounds_done(); ++i)
        broken += answer_round(w, rounds[i % rounds.size()], w.result(i), i >= rounds.size());
    broken += answer_damage(w, true, true);
    return broken;
}

int answer_calls(SysCall call) {
    AnswerWorld w;
    std::optional<SysCallFaults> faults;
    faults.emplace();
    int counted = 0;
    w.script([&] { counted = faults->calls(call); });
    w.serve();
    EXPECT_FALSE(w.watchdog_fired);
    for (std::size_t i = 0; i < w.rounds_done(); ++i) EXPECT_FALSE(w.result(i).ended_with('E')) << "round " << i;
    return counted;
}

// ---- Control mode against the real peer, with the serial port's calls failing

// The peer program answering over a loopback line, with a volume of its own.
class PeerWorld {
public:
    PeerWorld() {
        test::begin_file_systems(never_stop, "ferry1");
        fsys::create_directories(pc);
        fsys::create_directories(mac);
        cfy::testing::write_file(mac / "mid.bin", mid);
        cfy::testing::write_file(mac / "one.bin", one);
        cfy::testing::write_file(pc / "MID.BIN", k_earlier);
        ::chmod((pc / "MID.BIN").c_str(), k_earlier_mode);
        cfy::testing::write_file(pc / "NOTE.TXT", note);
        platform::dos_set_drives({{3, pc.string(), platform::DriveKind::fixed}});
        peer = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{CFY_REMOTE_BIN, "answer", "--port", relay.peer_address(), "--volume",
                                     "MacHD=" + mac.string(), "--password", "ferry1", "--version", "1280", "--block",
                                     "4096"},
            root.path() / "peer.log");
        peer_ready = peer->started() && relay.wait_for_peer(10000);
    }
    ~PeerWorld() { test::end_file_systems(left, right); }
    PeerWorld(const PeerWorld&) = delete;
    PeerWorld& operator=(const PeerWorld&) = delete;

    int request(std::int16_t op) {
        right.op = op;
        return remotefs_Request(right);
    }
    int transfer(std::int16_t op, FileEntry* source, const std::string& name) {
        if (source == nullptr) return -1;
        d = TransferDescriptor{};
        d.srcFormat = d.dstFormat = k_text;
        d.pcKind = 1;
        d.srcEntry = source;
        d.dstEntry = std::make_unique<FileEntry>(entry(KIND_FILE, 0, 0, name));
        d.localFs = d.srcFs = d.dstFs = &left;
        right.descriptor = &d;
        return request(op);
    }

    // A connection (again, when the last one failed), a get over the earlier file, a put,
    // a get under a new name; it stops at the first failure, whose report is checked.
    std::string job(int& done) {
        done = 0;
        left.op = FS_OPEN;
        localfs_Request(left);
        if (left.fsError != 0) return reported(left.fsError);
        if (!remotefs_state().line_up || remotefs_state().linkError != 0) {
            (void)request(FS_CLOSE);
            if (request(FS_OPEN) != 0) return reported(right.fsError);
        }
        const std::function<int()> steps[] = {
            [this] { return transfer(FS_GET_FILE, findByName(right.catalogue, "mid.bin"), "MID.BIN"); },
            [this] { return transfer(FS_PUT_FILE, findByName(left.catalogue, "NOTE.TXT"), "note.txt"); },
            [this] { return transfer(FS_GET_FILE, findByName(right.catalogue, "one.bin"), "ONE.BIN"); }};
        for (const auto& step : steps) {
            failed = step();
            if (failed != 0) return failed < 0 ? "; a file to move is not listed" : reported(failed);
            ++done;
        }
        return "";
    }
    int failed = 0;  // the code the job's last request failed with

    [[nodiscard]] std::string damage(int done) const {
        const Bytes earlier(k_earlier.begin(), k_earlier.end());
        std::string out = folder_damage(
            pc, {{"MID.BIN", mid, &earlier, done >= 1}, {"ONE.BIN", one, nullptr, done >= 3}}, {{"NOTE.TXT", &note}});
        if (fsys::exists(mac / "note.txt") && cfy::testing::read_file(mac / "note.txt") != note)
            out += "; the stored note damaged";
        if (localfs_module().transfer.handle != 0) out += "; the transfer file left open";
        return out;
    }

    cfy::testing::TempDir root;
    fsys::path pc = root.path() / "pc";
    fsys::path mac = root.path() / "mac";
    test::TempCurrentDir cwd;
    test::LoopbackRelay relay;
    test::ScopedEnv com1{"CFY_COM1", relay.program_address().c_str()};
    test::LinkEnvironment env{false};
    std::unique_ptr<test::ChildProcess> peer;
    bool peer_ready = false;
    Bytes mid = cfy::testing::random_bytes(16384 * 2 + 100, 3);
    Bytes note = cfy::testing::random_bytes(5000, 5);
    Bytes one{0x5A};
    FsRequest left;
    FsRequest right;
    TransferDescriptor d;
};

// `second_calls` counts the runs whose first new connection after the fault failed on a
// dead link (the peer still busy with its own tries) and whose second one worked.
std::string peer_run(SysCall call, int nth, int error, int* counted = nullptr, int* second_calls = nullptr) {
    PeerWorld w;
    if (!w.peer_ready) return "the peer never reached the line";
    std::string broken;
    int done = 0;
    {
        SysCallFaults faults;
        faults.arm(call, nth, error);
        broken = w.job(done);
        if (counted != nullptr) *counted = faults.calls(call);
    }
    broken += w.damage(done);
    std::string next = w.job(done);
    if (done != 3 && remotefs_state().linkError != 0 && second_calls != nullptr) {
        ++*second_calls;
        next = w.job(done);
    }
    if (!next.empty() || done != 3)
        broken +=
            "; the next job failed with " + std::to_string(w.failed) + " " + diag::error_state().error_Text + next;
    return broken;
}

// ---- Set Defaults

// Settings changed and written over an earlier defaults file: the new file whole and no
// box, or the program ends with a box and the earlier file as it was. Either way nothing
// else is left in the folder, and the next program reads the file and writes it again.
std::string set_defaults_run(SysCall call, int nth, int error, int* counted = nullptr) {
    test::TempCurrentDir cwd;
    test::LinkEnvironment env;
    core::phone() = "earlier";
    core::settings_write();
    const Bytes earlier = cfy::testing::read_file(core::k_settings_file);
    core::phone() = "555 0199";
    core::settings().speed = 8;
    const Bytes wanted = core::settings_file_bytes();
    std::string broken;
    {
        SysCallFaults faults;
        faults.arm(call, nth, error);
        core::settings_write();
        if (counted != nullptr) *counted = faults.calls(call);
    }
    const Bytes now = cfy::testing::read_file(core::k_settings_file);
    if (kit::kit_terminated()) {
        if (env.kit.boxes.size() != 1) broken += "; the program ended without saying why";
        if (now != earlier) broken += "; the earlier defaults file damaged";
    } else {
        if (!env.kit.boxes.empty()) broken += "; a box shown, yet the program goes on";
        if (now != wanted) broken += "; the defaults file is not what was set";
    }
    for (const std::string& name : cfy::testing::names_in(cwd.path()))
        if (name != core::k_settings_file && name != diag::k_log_file_name) broken += "; " + name + " left behind";
    // The next program: a fresh start that reads the file the last one left.
    kit::reset();
    test::reset_program_state();
    if (!core::settings_init()) broken += "; the next program could not read the defaults file";
    core::settings_write();
    if (kit::kit_terminated() || cfy::testing::read_file(core::k_settings_file) != core::settings_file_bytes())
        broken += "; the next Set Defaults failed";
    return broken;
}

// ---- the command line's get -r

// Every file under a folder by its path there.
std::map<std::string, Bytes> files_under(const fsys::path& root) {
    std::map<std::string, Bytes> files;
    std::error_code error;
    for (const auto& e : fsys::recursive_directory_iterator(root, error))
        if (e.is_regular_file()) files[fsys::relative(e.path(), root).string()] = cfy::testing::read_file(e.path());
    return files;
}

// A Macintosh tree three folders deep, fetched with `get -r` into a PC folder that is
// missing at first, by `cfywin` in this process with its standard error kept.
class GetTreeWorld {
public:
    GetTreeWorld() {
        fsys::create_directories(mac / "Tree" / "Sub" / "Deep");
        fsys::create_directory(cwd.path() / "pc");
        fsys::create_directory(root.path() / "line");
        cfy::testing::write_file(mac / "Tree" / "top.bin", cfy::testing::random_bytes(3000, 11));
        cfy::testing::write_file(mac / "Tree" / "Sub" / "middle.bin", cfy::testing::random_bytes(2000, 12));
        cfy::testing::write_file(mac / "Tree" / "Sub" / "Deep" / "deep.bin", cfy::testing::random_bytes(1000, 13));
        test::write_file(root.path() / "password", "ferry1\n");
        line = std::make_unique<test::SimulatedLine>(root.path() / "line", test::LineNoise{});
        ready = line->ready();
        if (ready)
            peer = std::make_unique<test::AnswerPeer>(line->end_b(), std::vector<std::string>{"MacHD=" + mac.string()},
                                                      "ferry1", 1280, 4096, root.path() / "peer.log");
        ready = ready && peer->ready();
    }

    // The exit status; `output` is what went to standard error.
    int get(std::string& output) {
        std::vector<std::string> args{"cfywin",
                                      "get",
                                      "-r",
                                      "MacHD:Tree",
                                      (cwd.path() / "pc" / "backup").string(),
                                      "--port",
                                      line->end_a(),
                                      "--password-file",
                                      (root.path() / "password").string(),
                                      "--quiet"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        const fsys::path kept = root.path() / "stderr";
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        const int file = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
        const int status = app::cli_main(static_cast<int>(argv.size()), argv.data());
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        output = test::read_file(kept);
        return status;
    }

    // The rules a finished get broke: each file under the PC folder is its Macintosh file
    // whole (all of them when the get worked), and nothing is beside the PC folder.
    [[nodiscard]] std::string damage(int status) const {
        std::string out;
        const auto wanted = files_under(mac / "Tree");
        const auto got = files_under(cwd.path() / "pc" / "backup" / "Tree");
        for (const auto& [name, bytes] : got) {
            const auto it = wanted.find(name);
            if (it == wanted.end()) out += "; " + name + " left in the folder";
            else if (it->second != bytes) out += "; " + name + " damaged";
        }
        if (status == 0 && got.size() != wanted.size()) out += "; a file missing, yet the get worked";
        for (const std::string& name : cfy::testing::names_in(cwd.path() / "pc"))
            if (name != "backup") out += "; " + name + " made outside the PC folder";
        return out;
    }

    cfy::testing::TempDir root;
    test::TempCurrentDir cwd;
    fsys::path mac = root.path() / "mac";
    std::unique_ptr<test::SimulatedLine> line;
    std::unique_ptr<test::AnswerPeer> peer;
    bool ready = false;
};

// One get -r with the `nth` call failing, then the same get with the disk behaving.
std::string get_tree_run(GetTreeWorld& w, SysCall call, int nth, int error) {
    fsys::remove_all(w.cwd.path() / "pc");
    fsys::create_directory(w.cwd.path() / "pc");
    std::string output;
    int status = 0;
    {
        SysCallFaults faults;
        faults.arm(call, nth, error);
        status = w.get(output);
    }
    std::string broken = w.damage(status);
    if (status != 0 && output.find(std::strerror(error)) == std::string::npos)
        broken += "; failed with " + std::to_string(status) + " without the cause: " + output;
    if (const int next = w.get(output); next != 0)
        broken += "; the next get failed with " + std::to_string(next) + ": " + output;
    broken += w.damage(0);
    return broken;
}

class GetTreeCallSweep : public test::ProgramTest, public ::testing::WithParamInterface<SysCall> {};

TEST_P(GetTreeCallSweep, GetRecursiveHoldsItsRules) {
    const SysCall call = GetParam();
    test::SilenceWarp warp;
    GetTreeWorld w;
    ASSERT_TRUE(w.ready);
    int calls = 0;
    {
        SysCallFaults faults;
        std::string output;
        ASSERT_EQ(w.get(output), 0) << output;
        calls = faults.calls(call);
    }
    ASSERT_EQ(w.damage(0), "");
    const Tally t = sweep("Command line get -r", call, calls,
                          [&](int nth, int error) { return get_tree_run(w, call, nth, error); });
    EXPECT_EQ(t.faults, 0);
}

// The PC folder itself cannot be made: the get says why, before it calls.
class GetTreeFolder : public test::ProgramTest {};

TEST_F(GetTreeFolder, PcFolderThatCannotBeMadeIsReportedWithItsCause) {
    GetTreeWorld w;
    ASSERT_TRUE(w.ready);
    SysCallFaults faults;
    faults.arm(SysCall::mkdirat, 1, EROFS);
    std::string output;
    EXPECT_EQ(w.get(output), 2);
    EXPECT_NE(output.find("cannot make the folder " + (w.cwd.path() / "pc" / "backup").string() + ": " +
                          std::strerror(EROFS)),
              std::string::npos)
        << output;
    EXPECT_EQ(cfy::testing::names_in(w.cwd.path() / "pc"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryCall, GetTreeCallSweep, ::testing::Values(SysCall::mkdirat),
                         [](const ::testing::TestParamInfo<SysCall>& info) {
                             return std::string(test::syscall_name(info.param));
                         });

// ---- the sweeps, one test per mode and kind of call

constexpr SysCall k_calls[] = {SysCall::openat,     SysCall::open_beneath, SysCall::read,    SysCall::write,
                               SysCall::close,      SysCall::fsync,        SysCall::fchmod,  SysCall::renameat,
                               SysCall::unlinkat,   SysCall::statvfs,      SysCall::fstatat, SysCall::faccessat,
                               SysCall::readlinkat, SysCall::list_folder};

class SysCallSweep : public ::testing::TestWithParam<SysCall> {};

TEST_P(SysCallSweep, ControlModeJobHoldsItsRules) {
    const SysCall call = GetParam();
    const int calls = control_calls(call);
    const Tally t = sweep("Control", call, calls, [call](int nth, int error) { return control_run(call, nth, error); });
    EXPECT_EQ(t.faults, 0);
}

TEST_P(SysCallSweep, AnswerModeJobHoldsItsRules) {
    const SysCall call = GetParam();
    const Tally t =
        sweep("Answer", call, answer_calls(call), [call](int nth, int error) { return answer_run(call, nth, error); });
    EXPECT_EQ(t.faults, 0);
}

TEST_P(SysCallSweep, SetDefaultsHoldsItsRules) {
    const SysCall call = GetParam();
    int calls = 0;
    EXPECT_EQ(set_defaults_run(call, 0, 0, &calls), "");
    const Tally t =
        sweep("Set Defaults", call, calls, [call](int nth, int error) { return set_defaults_run(call, nth, error); });
    EXPECT_EQ(t.faults, 0);
}

class LineCallSweep : public ::testing::TestWithParam<SysCall> {};

TEST_P(LineCallSweep, ControlModeAgainstThePeerHoldsItsRules) {
    const SysCall call = GetParam();
    int calls = 0;
    ASSERT_EQ(peer_run(call, 0, 0, &calls), "");
    int second_calls = 0;
    const Tally t = sweep(
        "Control against the peer", call, calls,
        [call, &second_calls](int nth, int error) { return peer_run(call, nth, error, nullptr, &second_calls); },
        full_sweep() ? std::span<const int>(test::k_line_errors) : std::span<const int>(k_interrupted),
        k_sampled_peer_numbers);
    std::printf("[sweep] Control against the peer %s: %d runs needed a second connection\n", test::syscall_name(call),
                second_calls);
    EXPECT_EQ(t.faults, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, LineCallSweep,
                         ::testing::Values(SysCall::comm_read, SysCall::comm_send, SysCall::comm_poll),
                         [](const ::testing::TestParamInfo<SysCall>& info) {
                             return std::string(test::syscall_name(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(EveryCall, SysCallSweep, ::testing::ValuesIn(k_calls),
                         [](const ::testing::TestParamInfo<SysCall>& info) {
                             return std::string(test::syscall_name(info.param));
                         });

}  // namespace
}  // namespace cfy::fs
