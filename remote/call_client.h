#pragma once

#include "remote/block_link.h"
#include "remote/entry.h"
#include "remote/error_reply.h"
#include "remote/line.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cfyremote {

enum class CallVerb { ls, path, cd, cd_up, next_volume, get, put, bye };

struct CallCommand {
    CallVerb verb = CallVerb::ls;
    std::vector<std::string> args{};
};

// A call that cannot go on. link_usable says whether the PC still expects requests, so
// that the call can still say good-bye.
class CallFailure : public std::runtime_error {
public:
    CallFailure(const std::string& what, bool link_usable) : std::runtime_error(what), m_link_usable(link_usable) {}
    [[nodiscard]] bool link_usable() const { return m_link_usable; }

private:
    bool m_link_usable = false;
};

// The Macintosh calling a PC that answers: it drives the PC's disks with the requests
// "1" to "9" and prints what it sees on out. The line and out stay the caller's.
class CallClient {
public:
    // literal: the block protocol as written, none of this program's own rules.
    CallClient(Line& line, std::ostream& out, bool literal = false);

    void connect();
    void log_on(std::string_view password);
    void exchange_parameters();
    void list();
    void show_path();
    void open_folder(std::int32_t id);
    void open_parent();
    void next_volume();
    // The PC's file name into local_file, written only when it is complete.
    void get(const std::string& name, const std::filesystem::path& local_file);
    void put(const std::filesystem::path& local_file, const std::string& name);
    void bye();

    [[nodiscard]] bool said_bye() const { return m_said_bye; }

private:
    [[nodiscard]] std::vector<Entry> fetch_records(std::uint8_t request, std::uint8_t block_type);
    [[nodiscard]] Message await_reply();
    void expect_yes(const Message& reply, std::string_view what);
    [[nodiscard]] Entry entry_for(const std::string& name) const;
    [[nodiscard]] std::vector<std::uint8_t> record_of(const Entry& entry) const;
    void mark_folder_changed();

    Line& m_line;
    std::ostream& m_out;
    BlockLink m_link;
    int m_version = 0;
    std::size_t m_block_size = 4096;
    std::vector<Entry> m_path;
    std::vector<Entry> m_catalogue;
    bool m_path_known = false;
    bool m_catalogue_known = false;
    bool m_said_bye = false;
};

// One "E" from the PC as this program shows it.
[[nodiscard]] std::string describe_error(const ErrorReply& error);
// One line of a listing: "V volume free name", "D id name" or "F type/creator size name".
[[nodiscard]] std::string describe_entry(const Entry& entry);

// Connects, logs on, takes the parameters, runs the commands and says good-bye. Returns
// the exit status: 0, or 1 after printing the failure on err.
[[nodiscard]] int run_call(Line& line, const std::string& password, const std::vector<CallCommand>& commands,
                           std::ostream& out, std::ostream& err, bool literal = false);

}  // namespace cfyremote
