// worker_protocol.cpp -- the messages made and read by nlohmann::json.
#include "worker_protocol.h"

#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "format.h"
#include "parse.h"

namespace grin {

namespace {

using Json = nlohmann::json;

Json reals(const double *v, std::size_t count)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(format_double(v[i]));
    return list;
}

template <std::size_t N>
std::array<double, N> reals_from(const Json &list)
{
    std::array<double, N> v{};
    for (std::size_t i = 0; i < N; ++i)
        v[i] = parse_number(list.at(i).get<std::string>());
    return v;
}

} // namespace

std::string hello_message() { return Json{{"hello", true}}.dump(); }
std::string phase_message(const std::string &phase) { return Json{{"phase", phase}}.dump(-1, ' ', false, Json::error_handler_t::replace); }
// The one message sent per call in eval and the checks, so kept cheap: "@"
// and the three doubles' bits in hexadecimal, no JSON to make or parse.
std::string at_message(const std::array<double, 3> &p)
{
    char text[1 + 3 * 16 + 1];
    text[0] = '@';
    for (int i = 0; i < 3; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, &p[i], sizeof bits);
        for (int d = 0; d < 16; ++d)
            text[1 + 16 * i + d] = "0123456789abcdef"[(bits >> (60 - 4 * d)) & 0xf];
    }
    return std::string(text, 1 + 3 * 16);
}

namespace {

bool read_at_message(const std::string &line, std::array<double, 3> &p)
{
    if (line.size() != 1 + 3 * 16)
        return false;
    for (int i = 0; i < 3; ++i) {
        std::uint64_t bits = 0;
        for (int d = 0; d < 16; ++d) {
            const char c = line[static_cast<std::size_t>(1 + 16 * i + d)];
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (v < 0)
                return false;
            bits = bits << 4 | static_cast<std::uint64_t>(v);
        }
        std::memcpy(&p[i], &bits, sizeof bits);
    }
    return true;
}

} // namespace
std::string beat_message() { return Json{{"beat", true}}.dump(); }
std::string check_message(std::size_t which) { return Json{{"check", which}}.dump(); }
std::string done_message(int code) { return Json{{"done", code}}.dump(); }

std::string result_message(const CheckResult &r)
{
    Json result{{"name", r.name}, {"passed", r.passed}, {"detail", r.detail}, {"has_worst", r.has_worst}};
    if (r.has_worst) {
        result["worst_point"] = reals(r.worst_point.data(), 3);
        result["worst_error"] = reals(&r.worst_error, 1);
    }
    // A detail may quote bytes that are not UTF-8; they are escaped already,
    // but replace rather than throw if one slips through.
    return Json{{"result", result}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

WorkerMessage read_worker_message(const std::string &line)
{
    WorkerMessage m;
    if (!line.empty() && line[0] == '@') {
        if (read_at_message(line, m.at))
            m.kind = WorkerMessage::Kind::at;
        return m;
    }
    try {
        const Json j = Json::parse(line);
        if (j.contains("hello")) {
            m.kind = WorkerMessage::Kind::hello;
        } else if (j.contains("phase")) {
            m.kind = WorkerMessage::Kind::phase;
            m.phase = j["phase"].get<std::string>();
        } else if (j.contains("at")) {
            m.kind = WorkerMessage::Kind::at;
            m.at = reals_from<3>(j["at"]);
        } else if (j.contains("beat")) {
            m.kind = WorkerMessage::Kind::beat;
        } else if (j.contains("check")) {
            m.kind = WorkerMessage::Kind::check;
            m.check = j["check"].get<std::size_t>();
        } else if (j.contains("result")) {
            const Json &r = j["result"];
            m.kind = WorkerMessage::Kind::result;
            m.result.name = r.at("name").get<std::string>();
            m.result.passed = r.at("passed").get<bool>();
            m.result.detail = r.at("detail").get<std::string>();
            m.result.has_worst = r.at("has_worst").get<bool>();
            if (m.result.has_worst) {
                m.result.worst_point = reals_from<3>(r.at("worst_point"));
                m.result.worst_error = reals_from<1>(r.at("worst_error"))[0];
            }
        } else if (j.contains("done")) {
            m.kind = WorkerMessage::Kind::done;
            m.code = j["done"].get<int>();
        }
    } catch (const std::exception &) {
        m.kind = WorkerMessage::Kind::unknown; // not ours: a plug-in wrote to the channel?
    }
    return m;
}

} // namespace grin
