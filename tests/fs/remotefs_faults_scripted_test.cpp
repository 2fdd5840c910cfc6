// The remote file system against a remote on the fake line that fails at every point
// where the PC waits for it: an "E" of each severity, silence, a restart of the link,
// a lost acknowledgement either way; and against a hostile remote. Whatever happens the
// request ends with its code and the code's text, the PC's earlier file stays as it
// was, no partial file or catalogue entry remains, and the next request (on the same
// link, or on a new connection) works. The simulated clock makes every time-out instant.
#include "fs/remotefs.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/texts.h"
#include "diag/errors.h"
#include "fs/localfs.h"
#include "link/comport.h"
#include "link/msg.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/link_harness.h"
#include "tests/support/scripted_control.h"
#include "tests/support/wire_remote.h"
#include "xfer/conversion_status.h"
#include "xfer/transfer_flags.h"

namespace cfy::fs {
namespace {

namespace fsys = std::filesystem;
using test::Bytes;
using test::bytes_of;
using test::error_data;
using Fault = test::WireRemote::Fault;

using namespace scripted;

// How many replies the remote makes, and acknowledgements each side sends, in a clean run.
struct Counts {
    int replies = 0;
    int program_acks = 0;
    int remote_acks = 0;
};
Counts clean_run(Op op) {
    World w;
    w.prepare(op);
    const int replies = w.remote.replies();
    const int program_acks = w.remote.peer().acks_from_program;
    const int remote_acks = w.remote.peer().acks_of_peer;
    EXPECT_EQ(w.perform(op), 0) << op_name(op);
    w.expect_done(op);
    return {w.remote.replies() - replies, w.remote.peer().acks_from_program - program_acks,
            w.remote.peer().acks_of_peer - remote_acks};
}

TEST(RemoteFsScripted, AnErrorOfEachSeverityInPlaceOfAnyReplyFailsWithItsCodeAndText) {
    struct Severity {
        char letter;
        int code;
        int value;
    };
    for (const Severity sev : {Severity{'W', 230, core::k_warning}, Severity{'S', 231, core::k_serious},
                               Severity{'F', 232, core::k_fatal}}) {
        for (const Op op : k_ops) {
            const int n = clean_run(op).replies;
            for (int k = 1; k <= n; ++k) {
                SCOPED_TRACE(std::string(op_name(op)) + ", reply " + std::to_string(k) + ", severity " + sev.letter);
                World w;
                w.prepare(op);
                const std::string text = "Macintosh says no %s %n";
                w.remote.inject({.at = w.remote.replies() + k,
                                 .fault = Fault::error,
                                 .data = error_data(sev.code, sev.letter, text)});
                const std::size_t sent_before = w.remote.peer().delivered.size();
                const int result = w.perform(op);
                // A log-on answered with anything but "Y" is refused as such.
                const bool log_on = op == Op::open && k == 1;
                EXPECT_EQ(result, log_on ? 113 : sev.code);
                EXPECT_EQ(diag::error_state().error_Text, log_on ? core::getString(3113) : text);
                // A connection that fails to come up is closed, even for a warning.
                const int value =
                    log_on || (op == Op::open && sev.value == core::k_warning) ? core::k_serious : sev.value;
                const std::string after = w.remote.types_seen().substr(sent_before);
                EXPECT_EQ(link::comport_state().com_is_open, value == core::k_warning);
                if (value == core::k_serious) {
                    EXPECT_EQ(after.back(), '8') << "good-bye after a serious error";
                } else {
                    EXPECT_EQ(after.find('8'), std::string::npos) << after;
                }
                if (value == core::k_fatal) {
                    EXPECT_EQ(remotefs_state().linkError, sev.code);
                    EXPECT_EQ(w.request(FS_NEXT_VOLUME), sev.code) << "latched";
                }
                w.expect_nothing_lost(op);
                w.expect_next_request_works();
            }
        }
    }
}

TEST(RemoteFsScripted, SilenceInPlaceOfAnyReplyEndsInTheFatal120AndTheNextConnectionWorks) {
    for (const Op op : k_ops) {
        const int n = clean_run(op).replies;
        for (int k = 1; k <= n; ++k) {
            SCOPED_TRACE(std::string(op_name(op)) + ", reply " + std::to_string(k));
            World w;
            w.prepare(op);
            w.remote.inject({.at = w.remote.replies() + k, .fault = Fault::silence});
            const std::size_t sent_before = w.remote.peer().delivered.size();
            EXPECT_EQ(w.perform(op), 120);
            EXPECT_EQ(diag::error_state().error_Text, core::getString(3120));
            EXPECT_EQ(remotefs_state().linkError, 120);
            EXPECT_EQ(w.remote.types_seen().substr(sent_before).find('8'), std::string::npos) << "no good-bye";
            EXPECT_FALSE(link::comport_state().com_is_open);
            w.expect_nothing_lost(op);
            w.expect_next_request_works();
        }
    }
}

TEST(RemoteFsScripted, ARestartOfTheLinkInPlaceOfAnyReplyReleasesWith4AndATextOfItsOwn) {
    for (const Op op : k_ops) {
        const int n = clean_run(op).replies;
        for (int k = 1; k <= n; ++k) {
            SCOPED_TRACE(std::string(op_name(op)) + ", reply " + std::to_string(k));
            World w;
            w.prepare(op);
            diag::local_error(205);  // an older error whose text must not be shown for this one
            w.remote.inject({.at = w.remote.replies() + k, .fault = Fault::restart});
            EXPECT_EQ(w.perform(op), 4);
            EXPECT_EQ(diag::error_state().error_Text, core::getString(3121));
            EXPECT_EQ(remotefs_state().linkError, 0);
            EXPECT_FALSE(link::comport_state().com_is_open);
            w.expect_nothing_lost(op);
            w.expect_next_request_works();
        }
    }
}

// A remote built as written acknowledges a repeat met while its own reply waits for its
// ACK only when the repeat holds fewer than 255 data bytes: when its ACK of a longer block
// of the PC's is lost, it does not acknowledge the PC's repeat either. The PC takes the
// remote's reply, met in place of the ACK, for the answer it lost and asks for the reply
// again: every request completes, nothing comes twice, and the next one works. (A lost
// acknowledgement is a silence to the side that waited for it and a repeat to the other:
// it damages nothing, and need not cost the line its block size.)
TEST(RemoteFsScripted, ALostAcknowledgementEitherWayIsMadeGoodByTheRepeatAndNothingComesTwice) {
    for (const bool literal : {false, true})
        for (const Op op : k_ops) {
            const Counts clean = clean_run(op);
            for (const bool programs : {true, false}) {
                const int n = programs ? clean.program_acks : clean.remote_acks;
                for (int k = 1; k <= n; ++k) {
                    SCOPED_TRACE(std::string(literal ? "as written, " : "") + op_name(op) +
                                 (programs ? ", the PC's ACK " : ", the remote's ACK ") + std::to_string(k));
                    World w;
                    w.prepare(op);
                    test::BlockPeer& peer = w.remote.peer();
                    peer.literal_repeats = literal;
                    if (programs) peer.drop_program_acks.insert(peer.acks_from_program + k);
                    else peer.drop_peer_acks.insert(peer.acks_of_peer + k);
                    const int code = w.perform(op);
                    EXPECT_EQ(code, 0) << diag::error_state().error_Text;
                    w.expect_done(op);
                    w.expect_next_request_works();
                }
            }
        }
}

// ---- a hostile remote

// The replies of a connection: 1 "Y" to the log-on, 2 "M", 3 "V", 4 "B", 5 "*", 6 "P",
// 7 "*", 8 "C", 9 "*"; of a fetch: 1 "%", 2 "*", 3 the first "D".
constexpr int k_version_reply = 3;
constexpr int k_block_size_reply = 4;
constexpr int k_catalogue_reply = 8;
constexpr int k_first_data_reply = 3;

// A record of the remote's version 512 for the catalogue.
Bytes record512(const FileEntry& e) {
    const int saved = fsutil_state().fsVersion;
    fsutil_state().fsVersion = 512;
    Bytes out;
    (void)encodeEntry(out, e);
    fsutil_state().fsVersion = saved;
    return out;
}

struct Hostile {
    const char* name;
    Op op;
    int reply;  // counted within the operation
    std::uint8_t type;
    Bytes data;
    int code;  // what the request ends with
    Bytes flood = {};
};

// Whatever the remote sends, the request ends with a code and its text, no byte is read
// or written outside a buffer (the sanitizer build runs this too), and nothing is lost.
TEST(RemoteFsHostile, BlocksNoRemoteShouldSendEndInAClearErrorAndLoseNothing) {
    Bytes past_its_block = record512(entry(KIND_FILE, 2, 10, "short"));
    past_its_block[27] = 200;  // the name's length runs past the end of the block
    std::mt19937 gen(5);
    Bytes noise(20000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(gen());
    Bytes quiet_noise(20000);
    for (auto& b : quiet_noise) b = static_cast<std::uint8_t>(0x80 | gen());
    const std::string long_text(297, 'x');
    const Hostile cases[] = {
        {"a record running past its block", Op::open, k_catalogue_reply, 'C', past_its_block, 119},
        {"record version 300", Op::open, k_version_reply, 'V', bytes_of("0300"), 158},
        {"record version -5", Op::open, k_version_reply, 'V', bytes_of("-5"), 158},
        {"record version of letters", Op::open, k_version_reply, 'V', bytes_of("abc"), 158},
        {"record version beyond 32 bits", Op::open, k_version_reply, 'V', bytes_of("99999999999999"), 158},
        {"a data block above the largest block size", Op::get_over, k_first_data_reply, 'D', Bytes(40000, 'd'), 120},
        {"an error of 300 bytes to the log-on", Op::open, 1, 'E', error_data(230, 'S', long_text), 120},
        {"an error without code and severity", Op::get_new, 1, 'E', Bytes{0x00}, 119},
        {"an error of two bytes", Op::put, 1, 'E', Bytes{0x00, 0xE6}, 119},
        {"an error with no known severity", Op::put, 2, 'E', error_data(230, 'Q', "odd"), 230},
        {"a data block where a reply was due", Op::put, 2, 'D', Bytes(100, 'd'), 119},
        {"a reply where data was due", Op::get_new, k_first_data_reply, 'Y', {}, 119},
        {"a record block over its limit", Op::open, k_catalogue_reply, 'C', Bytes(511, '1'), 120},
        {"a flood of random bytes before a reply", Op::get_over, k_first_data_reply, 'D', Bytes(512, 'd'), 0, noise},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.prepare(c.op);
        w.remote.inject({.at = w.remote.replies() + c.reply,
                         .fault = Fault::block,
                         .type = c.type,
                         .data = c.data,
                         .flood = c.flood});
        const int result = w.perform(c.op);
        if (c.code == 0 && result == 0) continue;  // a flood may or may not cost the block its tries
        EXPECT_EQ(result, c.code == 0 ? 120 : c.code) << diag::error_state().error_Text;
        EXPECT_FALSE(diag::error_state().error_Text.empty());
        if (result < 200) {
            EXPECT_EQ(diag::error_state().error_Text, core::getString(3000 + result));
        }
        w.expect_nothing_lost(c.op);
        w.expect_next_request_works();
    }
    {
        SCOPED_TRACE("a flood of bytes that hold no block start");
        World w;
        w.prepare(Op::get_over);
        w.remote.inject({.at = w.remote.replies() + k_first_data_reply,
                         .fault = Fault::block,
                         .type = 'D',
                         .data = Bytes(w.report.begin(), w.report.begin() + 512),
                         .flood = quiet_noise});
        EXPECT_EQ(w.perform(Op::get_over), 0);
        w.expect_done(Op::get_over);
    }
}

TEST(RemoteFsHostile, BlockSizesOfNothingOrBeyondAnyBufferAreKeptInBounds) {
    struct Case {
        const char* announced;
        int kept;
        std::size_t piece;
    };
    for (const Case c : {Case{"0", 0, 512}, Case{"-7", 0, 512}, Case{"99999", 32767, 1300}, Case{"x", 0, 512}}) {
        SCOPED_TRACE(c.announced);
        World w;
        w.remote.inject({.at = k_block_size_reply, .fault = Fault::block, .type = 'B', .data = bytes_of(c.announced)});
        ASSERT_EQ(w.request(FS_OPEN), 0);
        EXPECT_EQ(remotefs_state().dataBlockSize, c.kept);
        ASSERT_EQ(w.perform(Op::put), 0);
        w.expect_done(Op::put);
        std::size_t largest = 0;
        for (const test::WireFrame& f : w.remote.peer().delivered)
            if (f.type == 'D') largest = std::max(largest, f.data.size());
        EXPECT_EQ(largest, c.piece);
    }
}

// A name from the remote never becomes a path outside the PC's folder.
TEST(RemoteFsHostile, NamesWithPathPartsAreRefusedAsFilesAndTheLinkStays) {
    for (const char* name : {"../evil", "..", "a/b", "a\\b", "C:EVIL", "bad\x01name", ".hidden"}) {
        SCOPED_TRACE(name);
        World w;
        w.remote.catalogue.push_back(entry(KIND_FILE, 2, 5, name));
        w.remote.documents[name] = bytes_of("evil!");
        ASSERT_EQ(w.request(FS_OPEN), 0);
        ASSERT_NE(findByName(w.right.catalogue, name), nullptr) << "listed as it came";
        const auto outside = cfy::testing::names_in(w.box.path());
        EXPECT_EQ(w.transfer(FS_GET_FILE, findByName(w.right.catalogue, name), name), 116);
        EXPECT_EQ(diag::error_state().error_Text, core::getString(3116));
        EXPECT_EQ(cfy::testing::names_in(w.box.path()), outside);
        w.expect_nothing_lost(Op::get_new);
        EXPECT_TRUE(link::comport_state().com_is_open) << "a warning";
        w.expect_next_request_works();
    }
}

// A listing longer than a volume can hold fails the request with its reason, dropping what
// had come, instead of taking memory for as long as the remote goes on.
TEST(RemoteFsHostile, AListingOfMoreEntriesThanAVolumeHoldsFailsAndIsDropped) {
    World w;
    ASSERT_EQ(w.request(FS_OPEN), 0);
    for (std::int32_t i = 0; i <= static_cast<std::int32_t>(k_most_list_entries); ++i)
        w.remote.catalogue.push_back(entry(KIND_FILE, 2, 1, "F" + std::to_string(i)));
    EXPECT_EQ(w.request(FS_OPEN_FOLDER, 2), 119);
    EXPECT_TRUE(w.right.catalogue.empty());
    EXPECT_NE(diag::error_state().error_Text.find("passed 65535 entries, more than a volume holds"), std::string::npos)
        << diag::error_state().error_Text;
    w.remote.catalogue.resize(k_most_list_entries);
    EXPECT_EQ(w.request(FS_OPEN), 0) << "a listing a volume can hold is taken";
    EXPECT_EQ(w.right.catalogue.size(), k_most_list_entries);
}

TEST(RemoteFsHostile, ProgressAndErrorTextsWithFormatCharactersAreShownAsTheyCame) {
    World w;
    w.prepare(Op::get_over);
    w.remote.inject({.at = w.remote.replies() + 1,
                     .fault = Fault::block,
                     .type = '%',
                     .data = Bytes{0, 1, '%', 's', '%', 'n', '%', 'd', '%'}});
    EXPECT_EQ(w.perform(Op::get_over), 0);
    w.expect_done(Op::get_over);
    World v;
    v.prepare(Op::put);
    const std::string text = "%s%s%s%n%n %d %x %";
    v.remote.inject({.at = v.remote.replies() + 1, .fault = Fault::error, .data = error_data(205, 'W', text)});
    EXPECT_EQ(v.perform(Op::put), 205);
    EXPECT_EQ(diag::error_state().error_Text, text);
}

}  // namespace
}  // namespace cfy::fs
