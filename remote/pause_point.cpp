/*
 * Translates pause points to their texts and back by searching one table in both directions, so a
 * new point needs a single new row.
 */
#include "remote/pause_point.h"

#include <array>
#include <utility>

namespace cfyremote {

namespace {

constexpr std::array<std::pair<PausePoint, std::string_view>, 8> k_names{{
    {PausePoint::progress, "progress"},
    {PausePoint::go_ahead, "go-ahead"},
    {PausePoint::data, "data"},
    {PausePoint::second_data, "second-data"},
    {PausePoint::in_data, "in-data"},
    {PausePoint::ack, "ack"},
    {PausePoint::reply, "reply"},
    {PausePoint::folder, "folder"},
}};

}  // namespace

std::optional<PausePoint> pause_point_named(std::string_view name) {
    for (const auto& [point, text] : k_names)
        if (text == name) return point;
    // The match is exact, case included; an unknown text gives nothing, which leaves the error to
    // the caller.
    return std::nullopt;
}

std::string_view pause_point_name(PausePoint point) {
    for (const auto& [p, text] : k_names)
        if (p == point) return text;
    return {};
}

}  // namespace cfyremote
