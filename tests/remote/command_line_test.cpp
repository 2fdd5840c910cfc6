/*
 * Hands word lists to parse_command_line and checks which alternative of the returned variant
 * comes back: the arguments of one role, a request for help or the version, or a UsageError. The
 * lists start after the program's own name, so the first word is the role or a leading option.
 * Tests of accepted lines take a pointer with std::get_if and assert it before they read any
 * field. Two tables of refusals close the set: one compares exact messages, the other only asks
 * that the line is refused.
 */
#include "remote/command_line.h"

#include <gtest/gtest.h>

namespace cfyremote {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, AnswerWithEveryOption) {
    // A repeated --volume adds to the list instead of replacing the earlier one, so this line
    // gives two volumes in the order written.
    const auto parsed = parse_command_line({"answer", "--port", "tcp:127.0.0.1:9000", "--volume", "Mac HD=/srv/hd",
                                            "--volume", "Spare=/srv/spare", "--password", "s3cret", "--version", "512",
                                            "--block", "1024", "--s7", "--speed", "19200", "--literal"});
    // The pointer is null when another alternative is held, and it points into parsed, so parsed
    // must be a named variable that outlives it.
    const auto* a = std::get_if<AnswerArguments>(&parsed);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->port, "tcp:127.0.0.1:9000");
    // ASSERT rather than EXPECT, because indexing a shorter vector on the next lines would be
    // undefined behaviour.
    ASSERT_EQ(a->volumes.size(), 2u);
    EXPECT_EQ(a->volumes[0].name, "Mac HD");
    EXPECT_EQ(a->volumes[0].dir, "/srv/hd");
    EXPECT_EQ(a->password, "s3cret");
    EXPECT_EQ(a->record_version, 512);
    EXPECT_EQ(a->block_size, 1024u);
    EXPECT_TRUE(a->s7);
    EXPECT_EQ(a->speed, 19200);
    EXPECT_TRUE(a->literal);
}

TEST(CommandLine, AnswerDefaults) {
    // Only the first equals sign separates name from directory: HD=a=b gives the directory a=b.
    const auto parsed = parse_command_line({"answer", "--port", "/dev/ttyS0", "--volume", "HD=a=b"});
    const auto* a = std::get_if<AnswerArguments>(&parsed);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->volumes[0].dir, "a=b");
    EXPECT_EQ(a->password, "");
    EXPECT_EQ(a->record_version, 1280);
    EXPECT_EQ(a->block_size, 4096u);
    EXPECT_FALSE(a->s7);
    EXPECT_FALSE(a->literal);
}

// The test options: where to hold still, for how long, and ending on a failure.
TEST(CommandLine, AnswerTestOptions) {
    const auto parsed = parse_command_line({"answer", "--port", "p", "--volume", "HD=d", "--pause-at", "in-data",
                                            "--pause-ms", "1500", "--end-on-failure"});
    const auto* a = std::get_if<AnswerArguments>(&parsed);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->pause_at, PausePoint::in_data);
    EXPECT_EQ(a->pause_ms, 1500);
    EXPECT_TRUE(a->end_on_failure);
    // Each bad tail is added to a line that is valid without it, so the refusal must come from the
    // tail. 0 and 60001 milliseconds both lie outside the accepted range. Every tail has at least
    // two words, which the failure message's bad[1] relies on.
    for (const Args& bad : {Args{"--pause-at", "nowhere"}, Args{"--pause-at", "ack", "--pause-ms", "0"},
                            Args{"--pause-ms", "60001"}, Args{"--pause-ms", "x"}}) {
        Args args{"answer", "--port", "p", "--volume", "HD=d"};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_TRUE(std::holds_alternative<UsageError>(parse_command_line(args))) << bad[1];
    }
    // Goes from name to point and back, so the two mappings have to agree. A new pause point needs
    // its name added to this list to be covered.
    for (const char* name : {"progress", "go-ahead", "data", "second-data", "in-data", "ack", "reply", "folder"}) {
        const auto point = pause_point_named(name);
        ASSERT_TRUE(point) << name;
        EXPECT_EQ(pause_point_name(*point), name);
    }
}

TEST(CommandLine, CallWithCommands) {
    const auto parsed =
        parse_command_line({"call", "--port", "/tmp/a", "--password", "pw", "ls", "cd", "12", "cd-up", "get", "A.TXT",
                            "a.txt", "put", "b.txt", "B.TXT", "next-volume", "path", "bye"});
    const auto* c = std::get_if<CallArguments>(&parsed);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->password, "pw");
    // Thirteen words become eight commands because each verb takes its own number of arguments: cd
    // one, get and put two, the others none. That puts cd at index 1, get at 3, put at 4 and bye
    // at 7.
    ASSERT_EQ(c->commands.size(), 8u);
    EXPECT_EQ(c->commands[1].verb, CallVerb::cd);
    EXPECT_EQ(c->commands[1].args, Args{"12"});
    EXPECT_EQ(c->commands[3].verb, CallVerb::get);
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // further macro arguments; the one-word list above does not need them.
    EXPECT_EQ(c->commands[3].args, (Args{"A.TXT", "a.txt"}));
    EXPECT_EQ(c->commands[4].args, (Args{"b.txt", "B.TXT"}));
    EXPECT_EQ(c->commands[7].verb, CallVerb::bye);
    EXPECT_EQ(c->time_scale, 1);
    EXPECT_FALSE(c->literal);
}

TEST(CommandLine, CallWithATimeScale) {
    const auto parsed = parse_command_line({"call", "--port", "p", "--time-scale", "10", "--literal", "ls"});
    const auto* c = std::get_if<CallArguments>(&parsed);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->time_scale, 10);
    EXPECT_TRUE(c->literal);
    ASSERT_EQ(c->commands.size(), 1u);
}

TEST(CommandLine, HelpWhereverItIsAsked) {
    // Help wins over whatever else is wrong with the line: a missing port, an unknown role, or a
    // place after the first command where a word could be read as a command.
    const Args asked[] = {
        {"--help"},
        {"-h"},
        {"answer", "--help"},
        {"call", "--help"},
        {"answer", "--port", "p", "--volume", "HD=/x", "--help"},
        {"call", "--port", "p", "ls", "-h"},
        {"dance", "--help"},
    };
    for (const auto& args : asked) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse_command_line(args))) << line;
    }
}

TEST(CommandLine, VersionAloneAsksForTheProgramsVersion) {
    EXPECT_TRUE(std::holds_alternative<VersionRequest>(parse_command_line({"--version"})));
    // Before a role, --version is accepted only as the sole word; with anything after it the line
    // is a usage error.
    EXPECT_TRUE(std::holds_alternative<UsageError>(parse_command_line({"--version", "answer"})));
    const auto parsed = parse_command_line({"answer", "--port", "p", "--volume", "HD=/x", "--version", "257"});
    const auto* a = std::get_if<AnswerArguments>(&parsed);
    ASSERT_TRUE(a) << "after the role --version is the records' version";
    EXPECT_EQ(a->record_version, 257);
}

TEST(CommandLine, ValuesWrittenWithAnEqualsSignOrLookingLikeOptions) {
    // An option that needs a value takes the next word whatever it looks like. Here --s7 becomes
    // the password, so the s7 flag must stay false.
    const auto answer = parse_command_line({"answer", "--port=/dev/ttyS1", "--volume", "HD=/x", "--password", "--s7"});
    const auto* a = std::get_if<AnswerArguments>(&answer);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->port, "/dev/ttyS1");
    EXPECT_EQ(a->password, "--s7");
    EXPECT_FALSE(a->s7);

    // get claims its two words by count, so -a.txt is a file name and not an option. The bare --
    // yields no command of its own, and --x after put is again an argument, which leaves two
    // commands.
    const auto call = parse_command_line({"call", "--port", "p", "get", "A.TXT", "-a.txt", "--", "put", "--x", "B"});
    const auto* c = std::get_if<CallArguments>(&call);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->commands.size(), 2u);
    EXPECT_EQ(c->commands[0].args, (Args{"A.TXT", "-a.txt"}));
    EXPECT_EQ(c->commands[1].args, (Args{"--x", "B"}));
}

TEST(CommandLine, RefusalsSayWhatIsWrong) {
    struct Case {
        Args args;
        std::string message;
    };
    // The texts are compared whole, so rewording a message means changing its row here. When the
    // value is missing, --volume, --version, --block and --time-scale answer with the form or
    // range they accept, while --port, --speed and --password say only that a value is needed.
    const Case cases[] = {
        {{"answer", "--port", "p", "--volume", "HD=/x", "--loud"}, "unknown option: --loud"},
        {{"answer", "--port", "p", "--volume", "HD=/x", "-q"}, "unknown option: -q"},
        {{"answer", "--port", "p", "--volume", "HD=/x", "stray"}, "unknown option: stray"},
        {{"answer", "--port", "p", "--volume", "HD=/x", "--s7=yes"}, "--s7 takes no value"},
        {{"answer", "--port"}, "--port needs a value"},
        {{"answer", "--port", "p", "--volume"}, "--volume needs NAME=DIR"},
        {{"answer", "--port", "p", "--volume", "HD=/x", "--version"}, "--version takes 257, 512, 1024 or 1280"},
        {{"answer", "--port", "p", "--volume", "HD=/x", "--block"}, "--block takes 1 to 32767"},
        {{"answer", "--port", "p", "--volume", "HD=/x", "--speed"}, "--speed needs a value"},
        {{"call", "--port", "p", "--password"}, "--password needs a value"},
        {{"call", "--port", "p", "--time-scale"}, "--time-scale takes 1 to 100"},
        {{"call", "--port", "p", "--s7"}, "unknown option: --s7"},
        {{"call", "--port", "p", "get", "A"}, "get needs 2 argument(s)"},
        {{"call", "--port", "p", "fly"}, "unknown command: fly"},
        {{"call", "ls"}, "call needs --port"},
        {{"dance"}, "unknown role: dance"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_command_line(c.args);
        const auto* error = std::get_if<UsageError>(&parsed);
        // A failed ASSERT leaves the whole test, so the rows after the first one that is not
        // refused go unchecked.
        ASSERT_TRUE(error) << c.message;
        EXPECT_EQ(error->message, c.message);
    }
}

TEST(CommandLine, RefusedCommandLines) {
    // Rows cover the edges of each rule: a volume without an equals sign, with an empty name, an
    // empty directory or a colon in its name; a block size of 0 or above 32767; a time scale just
    // outside 1 to 100; a password of 128 characters; cd with a word that is no number; and a
    // command after bye.
    const Args refused[] = {
        {},
        {"dance"},
        {"answer", "--volume", "HD=/x"},
        {"answer", "--port", "p"},
        {"answer", "--port", "p", "--volume", "HD"},
        {"answer", "--port", "p", "--volume", "=/x"},
        {"answer", "--port", "p", "--volume", "HD="},
        {"answer", "--port", "p", "--volume", "Disk:1=/x"},
        {"answer", "--port", "p", "--volume", "HD=/x", "--version", "300"},
        {"answer", "--port", "p", "--volume", "HD=/x", "--block", "0"},
        {"answer", "--port", "p", "--volume", "HD=/x", "--block", "40000"},
        {"answer", "--port", "p", "--volume", "HD=/x", "--block"},
        {"answer", "--port", "p", "--volume", "HD=/x", "--speed", "1234"},
        {"answer", "--port", "p", "--volume", "HD=/x", "--password", std::string(128, 'x')},
        {"answer", "--port", "p", "--volume", "HD=/x", "--loud"},
        {"call"},
        {"call", "--port", "p", "cd"},
        {"call", "--port", "p", "cd", "up"},
        {"call", "--port", "p", "get", "A"},
        {"call", "--port", "p", "fly"},
        {"call", "--port", "p", "bye", "ls"},
        {"call", "--port", "p", "--s7"},
        {"call", "--port", "p", "--time-scale", "0"},
        {"call", "--port", "p", "--time-scale", "101"},
        {"call", "--port", "p", "--time-scale", "fast"},
        {"call", "--port", "p", "--time-scale"},
    };
    for (const auto& args : refused) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        // The joined words identify the failing row, as the rows carry no names; for the empty
        // list this prints nothing.
        EXPECT_TRUE(std::holds_alternative<UsageError>(parse_command_line(args))) << line;
    }
}

}  // namespace
}  // namespace cfyremote
